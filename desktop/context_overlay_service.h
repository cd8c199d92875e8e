#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace corvane {

// The application side of the "com.corvane/context_overlay" channel: the small floating button
// the host shows while text is selected in other applications. One instance at a time, owned by
// the shell; while it lives it answers the host's calls on the channel (and stops answering when
// destroyed). Host errors never propagate: each operation logs its fixed prefix and falls back.
// UI thread only.
class ContextOverlayService : public QObject {
    Q_OBJECT
public:
    using ClickHandler = std::function<QCoro::Task<void>(QString text)>;
    using PermissionHandler = std::function<void(bool)>;

    ContextOverlayService(ClickHandler onOverlayClick, PermissionHandler onPermissionChanged,
                          QObject *parent = nullptr);
    ~ContextOverlayService() override;

    static bool isSupportedPlatform() { return true; }

    // The host reports the overlay running.
    bool enabled() const { return m_enabled; }
    // The last known permission.
    bool hasPermission() const { return m_hasPermission; }

    // Asks the host to run the overlay or not; returns whether it runs. Asked to run, a host that
    // cannot is taken as lacking permission; init(false) never changes the permission.
    QCoro::Task<bool> init(bool enabled);
    QCoro::Task<bool> start();
    QCoro::Task<void> stop();
    QCoro::Task<void> toggle();
    // "system", "light" or "dark".
    QCoro::Task<void> setTheme(QString theme);
    QCoro::Task<bool> checkPermission();
    QCoro::Task<void> requestPermission();

    // A call from the host (what the channel's handler runs); public so the protocol can be
    // exercised directly.
    QCoro::Task<QVariant> handleHostCall(QString method, QVariant argument);

private:
    QCoro::Task<void> handleOverlayClick();
    QCoro::Task<std::optional<QString>> readFocusedText();
    void setPermission(bool value);

    ClickHandler m_onOverlayClick;
    PermissionHandler m_onPermissionChanged;
    bool m_enabled = false;
    bool m_hasPermission = true;
};

} // namespace corvane
