#pragma once

#include "core/observable.h"

#include <QObject>
#include <QPointer>

namespace corvane {

class ContextOverlayNotifier;
class ContextOverlayService;
class LaunchAtLogin;
class LaunchAtStartupNotifier;
class PreferencesService;
class ShortcutController;
class ShortcutService;

// The desktop integration's observable values, each made on first read and owned here.
// UI thread only.
class DesktopProviders : public QObject {
    Q_OBJECT
public:
    // None is owned; each may be null and must outlive this object.
    DesktopProviders(PreferencesService *preferences, ShortcutService *shortcuts, LaunchAtLogin *launchAtLogin,
                     QObject *parent = nullptr);
    ~DesktopProviders() override;

    ShortcutController &shortcutControllerProvider();
    // The running overlay service, or null; set by the shell when the overlay starts.
    Cell<QPointer<ContextOverlayService>> &contextOverlayServiceProvider();
    // Whether the overlay may read selected text; true until told otherwise.
    Cell<bool> &overlayPermissionProvider();
    ContextOverlayNotifier &contextOverlayProvider();
    LaunchAtStartupNotifier &launchAtStartupProvider();

private:
    PreferencesService *m_preferences;
    ShortcutService *m_shortcuts;
    LaunchAtLogin *m_launchAtLogin;
    ShortcutController *m_shortcutController = nullptr; // children of this object once made
    Cell<QPointer<ContextOverlayService>> *m_overlayService = nullptr;
    Cell<bool> *m_overlayPermission = nullptr;
    ContextOverlayNotifier *m_overlayChoice = nullptr;
    LaunchAtStartupNotifier *m_launchAtStartup = nullptr;
};

} // namespace corvane
