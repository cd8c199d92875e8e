/*
 * Routes calls between the application logic and the native host over a named channel. Each side
 * is an installed handler, and each invoke forwards the method and argument to the opposite side's
 * handler and awaits its answer. hostChannel hands out one lasting channel per name.
 */
#include "desktop/host_channel.h"

#include <map>
#include <memory>

namespace corvane {

HostMethodNotImplemented::HostMethodNotImplemented(const QString &method)
    : HostChannelError(("Not implemented: " + method).toStdString()), m_method(method)
{
}

QCoro::Task<QVariant> HostChannel::invokeMethod(QString method, QVariant argument)
{
    if (!m_host)
        throw HostMethodNotImplemented(method);
    // Copy the handler: a call may replace it while this one is suspended.
    const HostMethodHandler handler = m_host;
    // Method and argument are taken by value, so they outlive any suspension of this coroutine.
    co_return co_await handler(std::move(method), std::move(argument));
}

QCoro::Task<QVariant> HostChannel::invokeApplication(QString method, QVariant argument)
{
    if (!m_application)
        throw HostMethodNotImplemented(method);
    const HostMethodHandler handler = m_application;
    co_return co_await handler(std::move(method), std::move(argument));
}

HostChannel &hostChannel(const QString &name)
{
    // std::map nodes never move, and each channel sits behind its own unique_ptr, so returned
    // references stay valid for the life of the process.
    static std::map<QString, std::unique_ptr<HostChannel>> channels;
    auto &slot = channels[name];
    if (!slot)
        slot = std::make_unique<HostChannel>(name);
    return *slot;
}

} // namespace corvane
