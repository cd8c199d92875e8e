#pragma once

#include "library/folder.h"
#include "library/prompt.h"

#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace corvane {

// Readable failures for QCOMPARE on records (found by argument-dependent lookup).
inline char *toString(const Prompt &prompt)
{
    return qstrdup(prompt.toString().toUtf8().constData());
}
inline char *toString(const Folder &folder)
{
    return qstrdup(folder.toString().toUtf8().constData());
}

} // namespace corvane

namespace corvane::testing {

// Path of a file under tests/library/data.
QString dataFile(const QString &name);
// Creates dbPath by running the statements of a checked-in .sql fixture with the SQLite C API.
void createDatabaseFromSql(const QString &dbPath, const QString &sqlFile);
// Runs a query on a separate connection and returns each row's columns joined by "|".
QStringList queryRows(const QString &dbPath, const QString &sql);
// Runs statements on a separate connection (another writer of the same file).
void execSql(const QString &dbPath, const QString &sql);

// Runs the event loop until the task finishes; rethrows its exception. QCoro::waitFor would
// hang on a task that throws, so tests use this instead.
template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 30000)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                value = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

} // namespace corvane::testing
