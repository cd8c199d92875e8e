#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace corvane {

// Names of the three channels between the application logic and the native host.
namespace channels {
inline constexpr char textInsertion[] = "com.corvane/text_insertion";
inline constexpr char contextOverlay[] = "com.corvane/context_overlay";
inline constexpr char singleInstance[] = "com.corvane/single_instance";
} // namespace channels

// An error answered by the other side of a channel.
class HostChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The other side has no such method (or nothing is installed there yet).
class HostMethodNotImplemented : public HostChannelError {
public:
    explicit HostMethodNotImplemented(const QString &method);
    const QString &method() const { return m_method; }

private:
    QString m_method;
};

// One call's handler. The argument and the result are none (an invalid QVariant), a bool or a
// QVariantMap. Throwing HostChannelError answers with an error; HostMethodNotImplemented with a
// not-implemented answer.
using HostMethodHandler = std::function<QCoro::Task<QVariant>(QString method, QVariant argument)>;

// A named, two-way channel between the application logic and the native host, both living in
// this process. A call carries a method name and an optional argument and completes with a
// result, an error or a not-implemented answer. Calls are issued and answered on the UI thread;
// a side may answer later (its handler is a coroutine). The transport being in-process keeps a
// future out-of-process host possible behind the same calls.
class HostChannel {
public:
    explicit HostChannel(QString name) : m_name(std::move(name)) {}

    const QString &name() const { return m_name; }

    // Application -> host. Throws HostMethodNotImplemented when no host is installed.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant argument = {});
    // Host -> application. Throws HostMethodNotImplemented when no application handler is set.
    QCoro::Task<QVariant> invokeApplication(QString method, QVariant argument = {});

    // The native side. An empty handler uninstalls it.
    void setHostHandler(HostMethodHandler handler) { m_host = std::move(handler); }
    bool hasHost() const { return bool(m_host); }
    // The application side. An empty handler uninstalls it.
    void setMethodCallHandler(HostMethodHandler handler) { m_application = std::move(handler); }

private:
    QString m_name;
    HostMethodHandler m_host;
    HostMethodHandler m_application;
};

// The process-wide channel of that name, created on first use and kept for the process. UI
// thread only.
HostChannel &hostChannel(const QString &name);

} // namespace corvane
