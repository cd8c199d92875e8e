#include "core/async.h"

#include "core/log.h"
#include "core/app_exception.h"

#include <QTimer>

#include <coroutine>

namespace corvane {

namespace {
std::function<void(std::exception_ptr)> &uncaughtHandler()
{
    static std::function<void(std::exception_ptr)> handler;
    return handler;
}

// Resumes the awaiting coroutine when the running timer fires. QCoro's own timer awaiter is the only
// thing of QCoro's shared library the program would use (its tasks are header-only), and a library
// that is linked is loaded and relocated at every start.
struct TimeoutAwaiter {
    QTimer &timer;
    bool await_ready() const noexcept { return !timer.isActive(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [awaiting] { awaiting.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};

QCoro::Task<void> guarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}
} // namespace

void setUncaughtErrorHandler(std::function<void(std::exception_ptr)> handler)
{
    uncaughtHandler() = std::move(handler);
}

void reportUncaughtError(std::exception_ptr error)
{
    if (uncaughtHandler())
        uncaughtHandler()(error);
    else
        logLine(QStringLiteral("Unhandled asynchronous error: ") + describeError(error));
}

void startDetached(QCoro::Task<void> task)
{
    // A QCoro task runs eagerly up to its first suspension and keeps its frame alive until it
    // completes, so dropping the wrapper here is safe.
    guarded(std::move(task));
}

QCoro::Task<void> delay(int ms)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(ms);
    co_await TimeoutAwaiter{timer};
}

} // namespace corvane
