/*
 * Talks to the host over the context-overlay channel. Outgoing calls go through invokeMethod.
 * Incoming calls reach handleHostCall through the handler the constructor installs and the
 * destructor clears. Each answer updates the cached m_enabled, and permission goes through
 * setPermission, which tells the callback only on a change. An invalid answer from the host falls
 * back to the outcome the call asked for.
 */
#include "desktop/context_overlay_service.h"

#include "core/app_exception.h"
#include "core/log.h"
#include "desktop/host_channel.h"

#include <QPointer>

namespace corvane {

namespace {
HostChannel &channel()
{
    return hostChannel(QString::fromLatin1(channels::contextOverlay));
}

void logError(const char *prefix)
{
    logLine(QString::fromLatin1(prefix) + describeError(std::current_exception()));
}
} // namespace

ContextOverlayService::ContextOverlayService(ClickHandler onOverlayClick, PermissionHandler onPermissionChanged,
                                             QObject *parent)
    : QObject(parent), m_onOverlayClick(std::move(onOverlayClick)), m_onPermissionChanged(std::move(onPermissionChanged))
{
    // The QPointer lets a host call that arrives after destruction be refused instead of reaching
    // a destroyed object.
    QPointer<ContextOverlayService> self(this);
    channel().setMethodCallHandler([self](QString method, QVariant argument) -> QCoro::Task<QVariant> {
        if (!self)
            throw HostMethodNotImplemented(method);
        co_return co_await self->handleHostCall(std::move(method), std::move(argument));
    });
}

ContextOverlayService::~ContextOverlayService()
{
    // An empty handler detaches this object from the shared channel.
    channel().setMethodCallHandler({});
}

QCoro::Task<bool> ContextOverlayService::init(bool enabled)
{
    try {
        const QVariant result =
            co_await channel().invokeMethod(QStringLiteral("init"), QVariantMap{{QStringLiteral("enabled"), enabled}});
        // An invalid (empty) answer counts as the requested state, e.g. init(true) with no reply
        // counts as running.
        const bool running = result.isValid() ? result.toBool() : enabled;
        m_enabled = running;
        // Only a request to run says anything about permission: init(true) answered false sets
        // permission to false.
        if (enabled)
            setPermission(running);
        co_return running;
    } catch (...) {
        logError("Context overlay init failed: ");
        co_return false;
    }
}

QCoro::Task<bool> ContextOverlayService::start()
{
    try {
        const QVariant result = co_await channel().invokeMethod(QStringLiteral("start"));
        const bool running = result.isValid() ? result.toBool() : true;
        m_enabled = running;
        // A start the host refuses is read as missing permission.
        setPermission(running);
        co_return running;
    } catch (...) {
        logError("Context overlay start failed: ");
        co_return false;
    }
}

QCoro::Task<void> ContextOverlayService::stop()
{
    try {
        co_await channel().invokeMethod(QStringLiteral("stop"));
        // m_enabled is left unchanged when stop throws.
        m_enabled = false;
    } catch (...) {
        logError("Context overlay stop failed: ");
    }
}

QCoro::Task<void> ContextOverlayService::toggle()
{
    // Decides from the cached m_enabled, without asking the host first.
    if (m_enabled)
        co_await stop();
    else
        co_await start();
}

QCoro::Task<void> ContextOverlayService::setTheme(QString theme)
{
    try {
        co_await channel().invokeMethod(QStringLiteral("setTheme"), QVariantMap{{QStringLiteral("theme"), theme}});
    } catch (...) {
        logError("Context overlay setTheme failed: ");
    }
}

QCoro::Task<bool> ContextOverlayService::checkPermission()
{
    try {
        const QVariant result = co_await channel().invokeMethod(QStringLiteral("checkPermission"));
        const bool permitted = result.isValid() ? result.toBool() : true;
        setPermission(permitted);
        co_return permitted;
    } catch (...) {
        logError("Context overlay checkPermission failed: ");
        // A failed check assumes permission, matching the initial m_hasPermission.
        co_return true;
    }
}

QCoro::Task<void> ContextOverlayService::requestPermission()
{
    try {
        co_await channel().invokeMethod(QStringLiteral("requestPermission"));
    } catch (...) {
        logError("Context overlay requestPermission failed: ");
    }
}

QCoro::Task<std::optional<QString>> ContextOverlayService::readFocusedText()
{
    try {
        const QVariant result = co_await channel().invokeMethod(QStringLiteral("readFocusedText"));
        // A null answer and an invalid one both mean no focused text.
        if (!result.isValid() || result.isNull())
            co_return std::nullopt;
        co_return result.toString();
    } catch (...) {
        logError("Failed to read focused text: ");
        co_return std::nullopt;
    }
}

QCoro::Task<QVariant> ContextOverlayService::handleHostCall(QString method, QVariant argument)
{
    if (method == QLatin1String("onOverlayClicked")) {
        co_await handleOverlayClick();
        co_return QVariant();
    }
    if (method == QLatin1String("onPermissionChanged")) {
        // A missing or null argument counts as permitted. The host's permission report also sets
        // the running flag.
        const bool value = argument.isValid() && !argument.isNull() ? argument.toBool() : true;
        m_enabled = value;
        setPermission(value);
        co_return QVariant();
    }
    // Unknown methods get HostMethodNotImplemented, the same answer given once this object is
    // gone.
    throw HostMethodNotImplemented(method);
}

QCoro::Task<void> ContextOverlayService::handleOverlayClick()
{
    try {
        const std::optional<QString> text = co_await readFocusedText();
        // Empty or whitespace-only text never reaches the click handler.
        if (!text || text->trimmed().isEmpty())
            co_return;
        co_await m_onOverlayClick(*text);
    } catch (...) {
        logError("Context overlay read failed: ");
    }
}

void ContextOverlayService::setPermission(bool value)
{
    // Repeated reports of the same value do not reach the callback.
    if (value == m_hasPermission)
        return;
    m_hasPermission = value;
    if (m_onPermissionChanged)
        m_onPermissionChanged(value);
}

} // namespace corvane
