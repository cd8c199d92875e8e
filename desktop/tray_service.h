#pragma once

#include "desktop/tray_menu.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace corvane {

class LibraryProviders;
class ShortcutService;

// Menu actions the tray hands to the shell.
enum class TrayAction { enhanceText, toggleContextOverlay, showSettings, showAbout, replayOnboarding, sendFeedback };

// The tray icon and its context menu: the account, the three commands with their current
// shortcuts, the overlay switch, the five most recently used prompts, settings, about,
// onboarding replay, feedback and quit. Menu clicks become the given callbacks or the two
// signals (actions, promptContent). The menu is rebuilt on init, on every change of the prompt
// list, on account and overlay changes, and after a recent prompt was copied.
//
// Without a tray host on the desktop the icon simply never shows; everything else works.
// UI thread only.
class TrayService : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onShow;      // bring the palette up
        std::function<void()> onNewPrompt; // show the palette and open the new-prompt dialog
        std::function<void()> onQuit;      // destroy the window and end the process
    };

    // library and shortcuts are not owned and must outlive the service; shortcuts may be null
    // (the menu then shows the default combinations).
    TrayService(LibraryProviders &library, Callbacks callbacks, ShortcutService *shortcuts, QObject *parent = nullptr);
    ~TrayService() override;

    // Icon (":/assets/tray_icon.svg"), tooltip "Corvane", the first menu, then live refresh.
    QCoro::Task<void> init();
    QCoro::Task<void> refreshMenu();
    void updateUserEmail(std::optional<QString> email);
    void updateContextOverlayEnabled(bool enabled);

    bool overlayEnabled() const { return m_overlayEnabled; }
    // The menu as last built (installed in menu() at once, or when an open menu closes).
    const QList<TrayMenuItem> &menuItems() const { return m_items; }
    QSystemTrayIcon *trayIcon() const;
    QMenu *menu() const;

    // What a click on the item with that key does.
    QCoro::Task<void> onTrayMenuItemClick(QString key);

    // A short notice next to the icon (e.g. a shortcut that could not be registered); shown only
    // when a tray host is running.
    void showNotice(const QString &title, const QString &text);

signals:
    void actions(corvane::TrayAction action);
    void promptContent(const QString &content);
    void menuRebuilt();

private:
    QCoro::Task<void> copyPromptToClipboard(qint64 id);
    void installMenu();

    LibraryProviders &m_library;
    Callbacks m_callbacks;
    QPointer<ShortcutService> m_shortcuts;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr; // child of this object
    QList<TrayMenuItem> m_items;
    bool m_overlayEnabled = true;
    std::optional<QString> m_userEmail;
    bool m_initialised = false;
    bool m_installWhenHidden = false;
    quint64 m_refreshGeneration = 0;
};

} // namespace corvane
