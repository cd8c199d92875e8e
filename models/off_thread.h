#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvane {

// Runs `work` on Qt's global thread pool and gives its result as a future to co_await on the UI
// thread. An exception from `work` reaches the awaiting side as itself (not wrapped), so its
// message survives. The blocking file work of model management (hashing, copying, fsync) goes
// through here.
template <typename Work>
QFuture<std::invoke_result_t<Work>> runOffUiThread(Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace corvane
