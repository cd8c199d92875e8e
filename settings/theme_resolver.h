#pragma once

#include "core/observable.h"
#include "settings/app_theme.h"

namespace corvane {

class SystemColorScheme;
class ThemeNotifier;

// The brightness an option draws with: its own, or the desktop's for system.
ThemeBrightness resolveBrightness(AppThemeOption option, ThemeBrightness desktop);
// The option's light or dark look, picked by resolveBrightness.
ThemeLook resolveLook(AppThemeOption option, ThemeBrightness desktop);

// The look to draw with now, following the chosen option and the desktop's brightness; tells
// its readers when the look changes. UI thread only. Both sources are not owned and must
// outlive it.
class ThemeResolver : public Observable {
    Q_OBJECT
public:
    ThemeResolver(ThemeNotifier &theme, SystemColorScheme &desktop, QObject *parent = nullptr);

    const ThemeLook &look() const { return m_look; }

private:
    void update();

    ThemeNotifier &m_theme;
    SystemColorScheme &m_desktop;
    AppThemeOption m_option;
    ThemeBrightness m_brightness;
    ThemeLook m_look;
};

} // namespace corvane
