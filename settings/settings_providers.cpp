#include "settings/settings_providers.h"

#include "settings/theme_notifier.h"

namespace corvane {

SettingsProviders::SettingsProviders(PreferencesService *preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
}

ThemeNotifier &SettingsProviders::themeProvider()
{
    if (!m_theme)
        m_theme = new ThemeNotifier(m_preferences, this);
    return *m_theme;
}

} // namespace corvane
