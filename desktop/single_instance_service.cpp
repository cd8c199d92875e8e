/*
 * Installs a handler on the host's single-instance channel that awaits a supplied callback
 * whenever the host reports a second launch. install() sets the handler and records that it did.
 * The destructor clears the handler only in that case, so a service that was never installed
 * leaves the channel alone. handle() is the coroutine the handler returns for each call.
 */
#include "desktop/single_instance_service.h"

#include "core/app_exception.h"
#include "core/log.h"
#include "desktop/host_channel.h"

namespace corvane {

namespace {
HostChannel &channel()
{
    return hostChannel(QString::fromLatin1(channels::singleInstance));
}
} // namespace

SingleInstanceService::SingleInstanceService(std::function<QCoro::Task<void>()> onSecondInstance)
    : m_onSecondInstance(std::move(onSecondInstance))
{
}

SingleInstanceService::~SingleInstanceService()
{
    // The installed handler captures this; clearing it stops the channel from calling into a
    // destroyed service.
    if (m_installed)
        channel().setMethodCallHandler({});
}

void SingleInstanceService::install()
{
    m_installed = true;
    channel().setMethodCallHandler(
        [this](QString method, QVariant argument) { return handle(std::move(method), std::move(argument)); });
}

QCoro::Task<QVariant> SingleInstanceService::handle(QString method, QVariant)
{
    // Any other method name gets an empty QVariant without running the callback.
    if (method != QLatin1String("onSecondInstance"))
        co_return QVariant();
    try {
        co_await m_onSecondInstance();
    } catch (...) {
        logLine(QStringLiteral("Second instance handoff failed: ") + describeError(std::current_exception()));
    }
    co_return QVariant();
}

} // namespace corvane
