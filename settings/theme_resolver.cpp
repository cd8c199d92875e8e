/*
 * Maps a theme option and the desktop's brightness to one look: the option's mode fixes light or
 * dark, and only system mode defers to the desktop. ThemeResolver caches the option, brightness
 * and look, recomputes them when either source changes, and emits changed() only when the option
 * or the resolved brightness differs.
 */
#include "settings/theme_resolver.h"

#include "settings/system_color_scheme.h"
#include "settings/theme_notifier.h"

namespace corvane {

ThemeBrightness resolveBrightness(AppThemeOption option, ThemeBrightness desktop)
{
    switch (brightnessMode(option)) {
    case ThemeBrightnessMode::light:
        return ThemeBrightness::light;
    case ThemeBrightnessMode::dark:
        return ThemeBrightness::dark;
    case ThemeBrightnessMode::system:
        break;
    }
    // Reached only for system mode: system with a dark desktop yields dark.
    return desktop;
}

ThemeLook resolveLook(AppThemeOption option, ThemeBrightness desktop)
{
    return resolveBrightness(option, desktop) == ThemeBrightness::dark ? AppTheme::darkFor(option)
                                                                       : AppTheme::lightFor(option);
}

ThemeResolver::ThemeResolver(ThemeNotifier &theme, SystemColorScheme &desktop, QObject *parent)
    : Observable(parent)
    , m_theme(theme)
    , m_desktop(desktop)
    , m_option(theme.theme())
    , m_brightness(resolveBrightness(m_option, desktop.brightness()))
    , m_look(resolveLook(m_option, desktop.brightness()))
{
    // Both sources call the same update, which re-reads both, so the order in which the signals
    // arrive does not matter.
    connect(&theme, &Observable::changed, this, &ThemeResolver::update);
    connect(&desktop, &Observable::changed, this, &ThemeResolver::update);
}

void ThemeResolver::update()
{
    const AppThemeOption option = m_theme.theme();
    const ThemeBrightness brightness = resolveBrightness(option, m_desktop.brightness());
    // A desktop switch under a fixed option leaves the look as it is.
    if (option == m_option && brightness == m_brightness)
        return;
    m_option = option;
    m_brightness = brightness;
    m_look = resolveLook(option, m_desktop.brightness());
    emit changed();
}

} // namespace corvane
