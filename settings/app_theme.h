#pragma once

#include "settings/app_theme_option.h"
#include "settings/theme_colors.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <optional>

namespace corvane {

// The roles of a look that are not palette roles of their own.
struct ThemeColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;

    bool operator==(const ThemeColorScheme &other) const = default;
};

// A complete look for the widgets: what the application applies (palette, font, style sheet,
// see applyToApplication) plus the colour roles screens draw their own parts with. A plain value.
//
// The style sheet styles text fields (QLineEdit, QTextEdit, QPlainTextEdit) and buttons
// (QPushButton) everywhere, and reads two dynamic properties that must be set before the widget
// is first shown (style sheets match properties when a widget is polished):
//   textStyle   = "titleSmall" | "bodySmall"  draws the text in the secondary colour;
//   buttonStyle = "outlined"                 draws the button without a fill.
struct ThemeLook {
    ThemeBrightness brightness = ThemeBrightness::light;
    ThemeColorScheme colorScheme;
    QPalette palette;
    QFont font;
    QString styleSheet;
    // The palette the look was built from; none for a look made elsewhere, in which case
    // colors() falls back to a minimal palette.
    std::optional<ThemeColors> appColors;
};

inline constexpr char textStyleProperty[] = "textStyle";
inline constexpr char buttonStyleProperty[] = "buttonStyle";

// Builds the looks of a theme option. The font is the application's default font, so call
// these once a QGuiApplication exists.
class AppTheme {
public:
    static ThemeLook lightFor(AppThemeOption option);
    static ThemeLook darkFor(AppThemeOption option);
    // A look part way from `from` to `to`: every colour role mixed in proportion `t` (0 gives
    // `from`'s colours, 1 gives `to`'s), with `to`'s brightness from the half-way point on.
    static ThemeLook blend(const ThemeLook &from, const ThemeLook &to, qreal t);

private:
    static ThemeLook buildTheme(const ThemeColors &colors, ThemeBrightness brightness);
};

// Makes every widget draw with the look. The palette goes in as the palette of the QWidget class,
// not as the application palette: with a style sheet active, widgets take their palette from
// the application, never from their parent window, and the application palette must stay the
// desktop's so that SystemColorScheme can read it. UI thread; needs a QApplication.
void applyToApplication(const ThemeLook &look);

// The colour roles of the current look: its own palette, else the minimal dark palette for a
// dark look and the minimal light palette otherwise (also for no look at all). The reference
// lives as long as the look.
const ThemeColors &colors(const ThemeLook *look);
inline const ThemeColors &colors(const ThemeLook &look) { return colors(&look); }

// Whether the look is dark; false for no look.
bool isDarkMode(const ThemeLook *look);
inline bool isDarkMode(const ThemeLook &look) { return isDarkMode(&look); }

// The look last given to applyToApplication (a default light look before the first call). Widgets
// that paint their own parts read their colours here at paint time; applyToApplication changes
// the widget palette, so they get a PaletteChange event and repaint. UI thread only.
const ThemeLook &currentLook();
inline const ThemeColors &currentColors() { return colors(currentLook()); }

} // namespace corvane
