#pragma once

#include <QApplication>

#include <exception>
#include <functional>

namespace corvane {

class AppContainer;

// The two process-wide error hooks. Until a container is attached they only print.
class ErrorHooks {
public:
    // The category word for errors raised by the UI framework (building, painting, event handlers).
    static constexpr auto frameworkCategory = "ui_framework";
    static constexpr auto dispatcherCategory = "platform_dispatcher";

    static void install();
    static void attachContainer(AppContainer *container);

    static void reportFrameworkError(std::exception_ptr error);
    static void reportUncaughtAsyncError(std::exception_ptr error);

    // A stable name of the error object's type (demangled C++ type name).
    static QString errorTypeName(std::exception_ptr error);
};

// QApplication whose event dispatch routes exceptions escaping event handlers to the framework
// error hook instead of terminating the process.
class CorvaneApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace corvane
