/*
 * Creates each desktop provider lazily on its first call and parents it to this object. All
 * providers therefore share this object's lifetime, and later calls return the same instance. The
 * pointers given to the constructor are handed unchanged to each notifier and controller.
 */
#include "desktop/desktop_providers.h"

#include "desktop/context_overlay_notifier.h"
#include "desktop/context_overlay_service.h"
#include "desktop/launch_at_startup_notifier.h"
#include "desktop/shortcut_controller.h"

namespace corvane {

DesktopProviders::DesktopProviders(PreferencesService *preferences, ShortcutService *shortcuts,
                                   LaunchAtLogin *launchAtLogin, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_shortcuts(shortcuts), m_launchAtLogin(launchAtLogin)
{
}

DesktopProviders::~DesktopProviders() = default;

ShortcutController &DesktopProviders::shortcutControllerProvider()
{
    // A null member means the controller is not built yet. As its parent, this object deletes it.
    if (!m_shortcutController)
        m_shortcutController = new ShortcutController(m_shortcuts, this);
    return *m_shortcutController;
}

Cell<QPointer<ContextOverlayService>> &DesktopProviders::contextOverlayServiceProvider()
{
    // Starts empty. The QPointer inside becomes null by itself when the service is destroyed.
    if (!m_overlayService)
        m_overlayService = new Cell<QPointer<ContextOverlayService>>({}, this);
    return *m_overlayService;
}

Cell<bool> &DesktopProviders::overlayPermissionProvider()
{
    if (!m_overlayPermission)
        m_overlayPermission = new Cell<bool>(true, this);
    return *m_overlayPermission;
}

ContextOverlayNotifier &DesktopProviders::contextOverlayProvider()
{
    // The notifier reads the saved preference once, when it is created here. A first call made
    // later therefore sees whatever value was saved by then.
    if (!m_overlayChoice)
        m_overlayChoice = new ContextOverlayNotifier(m_preferences, this);
    return *m_overlayChoice;
}

LaunchAtStartupNotifier &DesktopProviders::launchAtStartupProvider()
{
    if (!m_launchAtStartup)
        m_launchAtStartup = new LaunchAtStartupNotifier(m_preferences, m_launchAtLogin, this);
    return *m_launchAtStartup;
}

} // namespace corvane
