#pragma once

#include "settings/theme_colors.h"

#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The five selectable themes, in the order the Settings drop-down lists them.
enum class AppThemeOption { system, light, dark, lightMinimal, darkMinimal };

enum class ThemeBrightness { light, dark };
// Which brightness a theme draws with: a fixed one, or the desktop's.
enum class ThemeBrightnessMode { system, light, dark };

// The stored id ("system", "light", "dark", "light_minimal", "dark_minimal").
QString id(AppThemeOption option);
// The text shown to the user ("Use System", "Light", ...).
QString label(AppThemeOption option);
ThemeBrightnessMode brightnessMode(AppThemeOption option);
// The palettes the option draws with in its light and its dark look.
const ThemeColors &lightColors(AppThemeOption option);
const ThemeColors &darkColors(AppThemeOption option);

namespace appThemeOption {
// Every option in display order.
inline constexpr std::array<AppThemeOption, 5> all{AppThemeOption::system, AppThemeOption::light,
                                                   AppThemeOption::dark, AppThemeOption::lightMinimal,
                                                   AppThemeOption::darkMinimal};
// The option stored under the id; system for an unknown id or none.
AppThemeOption fromId(const std::optional<QString> &id);
// The option an earlier settings layout's "theme_family" (none when absent) and "theme_mode"
// values stand for.
AppThemeOption fromLegacy(const std::optional<QString> &family, const QString &mode);
} // namespace appThemeOption

} // namespace corvane

Q_DECLARE_METATYPE(corvane::AppThemeOption)
Q_DECLARE_METATYPE(corvane::ThemeBrightness)
