/*
 * Maps each theme option to its stored id, its label, its brightness mode and its palettes, and
 * maps back from a stored id or from the older family-and-mode settings. Ids and options
 * correspond one to one through id(), which fromId searches in display order; fromLegacy runs that
 * same search on the id legacyThemeId gives.
 */
#include "settings/app_theme_option.h"

#include "settings/legacy_theme.h"

namespace corvane {

QString id(AppThemeOption option)
{
    switch (option) {
    case AppThemeOption::system:
        return QStringLiteral("system");
    case AppThemeOption::light:
        return QStringLiteral("light");
    case AppThemeOption::dark:
        return QStringLiteral("dark");
    case AppThemeOption::lightMinimal:
        return QStringLiteral("light_minimal");
    case AppThemeOption::darkMinimal:
        return QStringLiteral("dark_minimal");
    }
    // Every enumerator returns above, so Q_UNREACHABLE marks the fall-through as impossible and no
    // return is needed after the switch.
    Q_UNREACHABLE();
}

QString label(AppThemeOption option)
{
    switch (option) {
    case AppThemeOption::system:
        return QStringLiteral("Use System");
    case AppThemeOption::light:
        return QStringLiteral("Light");
    case AppThemeOption::dark:
        return QStringLiteral("Dark");
    case AppThemeOption::lightMinimal:
        return QStringLiteral("Light Minimal");
    case AppThemeOption::darkMinimal:
        return QStringLiteral("Dark Minimal");
    }
    Q_UNREACHABLE();
}

ThemeBrightnessMode brightnessMode(AppThemeOption option)
{
    switch (option) {
    case AppThemeOption::system:
        return ThemeBrightnessMode::system;
    case AppThemeOption::light:
    case AppThemeOption::lightMinimal:
        return ThemeBrightnessMode::light;
    case AppThemeOption::dark:
    case AppThemeOption::darkMinimal:
        return ThemeBrightnessMode::dark;
    }
    Q_UNREACHABLE();
}

namespace {
bool isMinimal(AppThemeOption option)
{
    return option == AppThemeOption::lightMinimal || option == AppThemeOption::darkMinimal;
}
} // namespace

const ThemeColors &lightColors(AppThemeOption option)
{
    // System, light and dark use the default palettes; only the two minimal options use the
    // minimal ones.
    return isMinimal(option) ? ThemeColors::minimalLight() : ThemeColors::defaultLight();
}

const ThemeColors &darkColors(AppThemeOption option)
{
    return isMinimal(option) ? ThemeColors::minimalDark() : ThemeColors::defaultDark();
}

namespace appThemeOption {

AppThemeOption fromId(const std::optional<QString> &storedId)
{
    if (storedId) {
        // A linear search over all five options: "dark_minimal" matches the fifth, while any other
        // text, including an empty id or a different case such as "Dark", falls through to system.
        for (AppThemeOption option : all) {
            if (id(option) == *storedId)
                return option;
        }
    }
    return AppThemeOption::system;
}

AppThemeOption fromLegacy(const std::optional<QString> &family, const QString &mode)
{
    // Family absent and mode "dark" gives "dark_minimal", hence darkMinimal; any mode other than
    // light or dark gives system.
    return fromId(legacyThemeId(family, mode));
}

} // namespace appThemeOption

} // namespace corvane
