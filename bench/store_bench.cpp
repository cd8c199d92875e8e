// Prompt store benchmark: prints "name: value unit" lines.
//   store_insert_10k     10,000 createPrompt calls through AppDatabase, each awaited (one commit each)
//   store_get_all_10k    getAllPrompts over 10,000 prompts (median of 5)
//   store_get_all_100k   getAllPrompts over 100,000 prompts (median of 5)
// Prompts carry ~600 characters of content, about what a saved prompt holds.
#include "library/app_database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;

namespace {

constexpr int kInserts = 10000;
constexpr int kLargeLibrary = 100000;
constexpr int kReadRuns = 5;

QString contentFor(int i)
{
    return QStringLiteral("Prompt %1: rewrite the following text so that it is clear and concise. ").arg(i).repeated(8);
}

void print(const char *name, qint64 value, const char *unit)
{
    std::printf("%s: %lld %s\n", name, static_cast<long long>(value), unit);
    std::fflush(stdout);
}

QCoro::Task<qint64> medianReadMs(AppDatabase &db, qsizetype expected)
{
    std::vector<qint64> times;
    for (int run = 0; run < kReadRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<Prompt> prompts = co_await db.getAllPrompts();
        times.push_back(timer.elapsed());
        if (prompts.size() != expected)
            throw std::runtime_error("unexpected prompt count");
    }
    std::sort(times.begin(), times.end());
    co_return times[times.size() / 2];
}

// Grows the library on a second connection in one transaction; only the reads are measured.
void addRowsDirectly(const QString &path, int from, int to)
{
    sqlite3 *db = nullptr;
    auto check = [&](int rc) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
    };
    check(sqlite3_open(path.toUtf8().constData(), &db));
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO prompts (title, content, created_at, updated_at, last_used_at) "
                             "VALUES (?, ?, 1700000000, 1700000000, ?)",
                             -1, &insert, nullptr));
    for (int i = from; i < to; ++i) {
        const QByteArray title = QStringLiteral("Prompt %1").arg(i).toUtf8();
        const QByteArray content = contentFor(i).toUtf8();
        check(sqlite3_bind_text(insert, 1, title.constData(), int(title.size()), SQLITE_TRANSIENT));
        check(sqlite3_bind_text(insert, 2, content.constData(), int(content.size()), SQLITE_TRANSIENT));
        check(sqlite3_bind_int64(insert, 3, 1700000000 + i));
        check(sqlite3_step(insert));
        check(sqlite3_reset(insert));
    }
    check(sqlite3_finalize(insert));
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    check(sqlite3_close(db));
}

QCoro::Task<void> runBenchmark(const QString &path)
{
    AppDatabase db(path);
    co_await db.getAllPrompts(); // open and create the file outside the measurement

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kInserts; ++i)
        co_await db.createPrompt(QStringLiteral("Prompt %1").arg(i), contentFor(i));
    print("store_insert_10k", timer.elapsed(), "ms");

    print("store_get_all_10k", co_await medianReadMs(db, kInserts), "ms");

    addRowsDirectly(path, kInserts, kLargeLibrary);
    print("store_get_all_100k", co_await medianReadMs(db, kLargeLibrary), "ms");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    int status = 0;
    QTimer::singleShot(0, &app, [&] {
        [](QString path, int &result) -> QCoro::Task<void> {
            try {
                co_await runBenchmark(path);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "store bench failed: %s\n", e.what());
                result = 1;
            }
            QCoreApplication::quit();
        }(dir.filePath(QStringLiteral("corvane.db")), status);
    });
    app.exec();
    return status;
}
