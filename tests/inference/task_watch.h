#pragma once

#include "core/app_exception.h"
#include "core/result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane::test {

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

} // namespace corvane::test

// Waits (running the event loop) until the watched task has finished; fails the test otherwise.
#define WAIT_DONE(watched, ms) QTRY_VERIFY_WITH_TIMEOUT((watched)->done, (ms))
