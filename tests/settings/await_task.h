#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>

// Runs a task to completion in a nested event loop and rethrows what it threw.
// (QCoro::waitFor loses an exception and then waits forever.)
inline void awaitTask(QCoro::Task<void> task)
{
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}
