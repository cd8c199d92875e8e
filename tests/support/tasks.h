#pragma once

// Driving coroutines from tests. QCoro::waitFor hangs when the awaited task throws, so tests use
// these instead.

#include "core/app_exception.h"
#include "core/result.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace corvane::testing {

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

// The outcome of a task that a test started and looks at later, without awaiting it: whether it
// has finished, and its value or error. Lets a test drive several requests at once.
template <typename T>
struct Watched {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    // The error's text form, or empty when there is none.
    QString errorText() const { return error ? describeError(error) : QString(); }
};

template <typename T>
using WatchedPtr = std::shared_ptr<Watched<std::conditional_t<std::is_void_v<T>, Unit, T>>>;

template <typename T>
WatchedPtr<T> watch(QCoro::Task<T> task)
{
    auto watched = std::make_shared<typename WatchedPtr<T>::element_type>();
    [](QCoro::Task<T> task, WatchedPtr<T> watched) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                watched->value = Unit{};
            } else {
                watched->value = co_await std::move(task);
            }
        } catch (...) {
            watched->error = std::current_exception();
        }
        watched->done = true;
    }(std::move(task), watched);
    return watched;
}

} // namespace corvane::testing

// Waits (running the event loop) until the watched task has finished; fails the test otherwise.
#define WAIT_DONE(watched, ms) QTRY_VERIFY_WITH_TIMEOUT((watched)->done, (ms))
