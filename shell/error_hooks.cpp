/*
 * Routes exceptions from two places to the log: event handlers, through
 * CorvaneApplication::notify, and asynchronous tasks, through the uncaught-error handler that
 * install sets. Once attachContainer has supplied a container, each error is also recorded as an
 * error_occurred telemetry event carrying the demangled type name, the category and the
 * milliseconds since launch.
 */
#include "shell/error_hooks.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "core/telemetry.h"
#include "shell/app_container.h"
#include "shell/launch_clock.h"

#include <QPointer>

#include <cxxabi.h>

#include <memory>

namespace corvane {

namespace {
// A function-local static, so it exists before any hook fires. The QPointer turns null if the
// container is destroyed, and recording stops from then on.
QPointer<AppContainer> &errorHookContainer()
{
    static QPointer<AppContainer> container;
    return container;
}

void recordErrorOccurred(std::exception_ptr error, const char *category)
{
    AppContainer *container = errorHookContainer();
    if (!container)
        return;
    try {
        container->telemetry().track(QStringLiteral("error_occurred"),
                                     {{QStringLiteral("error_type"), ErrorHooks::errorTypeName(error)},
                                      {QStringLiteral("category"), QString::fromLatin1(category)},
                                      {QStringLiteral("elapsed_ms_since_launch"), elapsedMsSinceLaunch()}});
    } catch (...) {
        // Recording must never turn one error into two.
    }
}
} // namespace

void ErrorHooks::install()
{
    setUncaughtErrorHandler(&ErrorHooks::reportUncaughtAsyncError);
}

void ErrorHooks::attachContainer(AppContainer *container)
{
    errorHookContainer() = container;
}

void ErrorHooks::reportFrameworkError(std::exception_ptr error)
{
    logLine(QStringLiteral("UI framework error (") + errorTypeName(error) + QStringLiteral("): ") + describeError(error));
    recordErrorOccurred(error, frameworkCategory);
}

void ErrorHooks::reportUncaughtAsyncError(std::exception_ptr error)
{
    recordErrorOccurred(error, dispatcherCategory);
    // Not handled: the default report still prints it.
    logLine(QStringLiteral("Unhandled asynchronous error: ") + describeError(error));
}

QString ErrorHooks::errorTypeName(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        // The error is rethrown inside a try so that __cxa_current_exception_type can read the
        // type of the exception being handled. For example, a std::runtime_error yields
        // "std::runtime_error"; if demangling fails, the raw mangled name is returned instead.
        std::rethrow_exception(error);
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        if (!type)
            return QStringLiteral("unknown");
        int status = 0;
        // __cxa_demangle returns memory from malloc, so std::free releases it.
        std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
        return QString::fromLatin1(status == 0 && name ? name.get() : type->name());
    }
}

bool CorvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ErrorHooks::reportFrameworkError(std::current_exception());
        // Returning false reports the event as not handled, and the event loop goes on running.
        return false;
    }
}

} // namespace corvane
