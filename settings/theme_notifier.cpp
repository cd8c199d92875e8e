/*
 * Holds the chosen theme option, read from preferences at construction; setTheme changes it and
 * emits changed() before saving, so readers see a choice while its save is pending.
 */
#include "settings/theme_notifier.h"

#include "settings/preferences_service.h"

namespace corvane {

ThemeNotifier::ThemeNotifier(PreferencesService *preferences, QObject *parent)
    : Observable(parent)
    , m_preferences(preferences)
    , m_theme(preferences ? appThemeOption::fromId(preferences->getThemeOption()) : AppThemeOption::system)
{
}

QCoro::Task<void> ThemeNotifier::setTheme(AppThemeOption option)
{
    if (option != m_theme) {
        m_theme = option;
        emit changed();
    }
    // Saves even an unchanged option.
    if (m_preferences)
        co_await m_preferences->setThemeOption(id(option));
}

} // namespace corvane
