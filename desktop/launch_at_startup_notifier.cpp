/*
 * Keeps the launch-at-startup choice in memory, in the preferences and in the autostart entry.
 * setEnabled updates all three in that order, and toggle flips the in-memory value.
 */
#include "desktop/launch_at_startup_notifier.h"

#include "desktop/launch_at_login.h"
#include "settings/preferences_service.h"

namespace corvane {

LaunchAtStartupNotifier::LaunchAtStartupNotifier(PreferencesService *preferences, LaunchAtLogin *launchAtLogin,
                                                 QObject *parent)
    : Observable(parent), m_preferences(preferences), m_launchAtLogin(launchAtLogin),
      m_value(preferences ? preferences->isLaunchAtStartupEnabled() : false)
{
}

QCoro::Task<void> LaunchAtStartupNotifier::setEnabled(bool enabled)
{
    // Listeners hear of changes only; setting the same value again still rewrites both stores
    // below.
    if (m_value != enabled) {
        m_value = enabled;
        emit changed();
    }
    // If saving the preference throws, the entry is left untouched while m_value already holds the
    // new value.
    if (m_preferences)
        co_await m_preferences->setLaunchAtStartupEnabled(enabled);
    if (!m_launchAtLogin)
        co_return;
    if (enabled)
        co_await m_launchAtLogin->enable();
    else
        co_await m_launchAtLogin->disable();
}

QCoro::Task<void> LaunchAtStartupNotifier::toggle()
{
    co_await setEnabled(!m_value);
}

} // namespace corvane
