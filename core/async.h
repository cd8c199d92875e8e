#pragma once

#include <QCoro/QCoroTask>
#include <QTimer>

#include <exception>
#include <functional>

namespace corvane {

// Receives errors of asynchronous work that nobody awaits (the process-wide uncaught-error
// hook installs itself here). Until one is installed, such errors are only printed.
void setUncaughtErrorHandler(std::function<void(std::exception_ptr)> handler);
void reportUncaughtError(std::exception_ptr error);

// Starts a task without awaiting it ("not awaited" steps); its failure goes to the uncaught-error
// handler instead of vanishing.
void startDetached(QCoro::Task<void> task);

// Resumes the awaiting coroutine after `ms` milliseconds on the calling (UI) thread. Precise:
// a default Qt timer may fire up to 5 % early, and these delays are contracts.
QCoro::Task<void> delay(int ms);

} // namespace corvane
