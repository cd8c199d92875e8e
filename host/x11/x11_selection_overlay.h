#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <memory>

namespace corvane {

class OverlayButton;
class SystemColorScheme;
class X11SelectionWatcher;

// The X11 side of the "com.corvane/context_overlay" channel. While running, every new PRIMARY
// selection made in another application (once the mouse button is up) shows the floating button
// near the pointer; a click sends "onOverlayClicked" and "readFocusedText" answers the PRIMARY
// text. Every read of another client's selection runs off the UI thread with a time limit. The button goes away when the selection is given up, after a few idle seconds, or once
// clicked. Reading other applications' selections needs no permission on X11. UI thread only.
class X11SelectionOverlayHost : public QObject {
    Q_OBJECT
public:
    static constexpr int settleMs = 200;
    static constexpr int visibleMs = 5000;
    // Reads of the selection give up after this; larger selections are not offered.
    static constexpr int readLimitMs = 1000;
    static constexpr qint64 offerMaxBytes = 1024 * 1024;

    // Installs this host on the channel; uninstalls on destruction.
    explicit X11SelectionOverlayHost(QObject *parent = nullptr);
    ~X11SelectionOverlayHost() override;

    QCoro::Task<QVariant> handle(QString method, QVariant argument);

    bool isRunning() const;
    // The button, for tests and screenshots; null until first needed.
    OverlayButton *button() const { return m_button; }

private:
    bool start();
    void stop();
    void setTheme(const QString &theme);
    void applyTheme();
    void selectionChanged(bool hasOwner);
    void maybeShow();
    static QCoro::Task<void> offerIfText(QPointer<X11SelectionOverlayHost> self, quint64 check);
    void hideButton();
    OverlayButton *ensureButton();

    std::unique_ptr<X11SelectionWatcher> m_watcher;
    std::unique_ptr<SystemColorScheme> m_desktopScheme;
    QPointer<OverlayButton> m_button;
    QTimer m_settle;
    QTimer m_expire;
    QString m_theme = QStringLiteral("system");
    quint64 m_check = 0;
};

} // namespace corvane
