/*
 * Builds the widget looks from a palette of colour roles and applies one of them to the running
 * application. buildTheme derives the colour scheme, the QPalette and the style sheet from a
 * ThemeColors value and keeps that value in the look; blend mixes two looks' colour roles channel
 * by channel and rebuilds a look from the result. applyToApplication stores the look in a
 * function-local static that currentLook returns, then hands palette, font and style sheet to Qt,
 * while colors and isDarkMode read a look back, with a minimal palette as the fallback.
 */
#include "settings/app_theme.h"

#include <QApplication>

namespace corvane {

namespace {
constexpr QRgb errorColor = 0xFFFF453A;
constexpr int cornerRadius = 8;
constexpr int fieldPaddingHorizontal = 12;
constexpr int fieldPaddingVertical = 10;
constexpr int buttonPaddingVertical = 12;
// Without a native frame a button's label would touch its outline; this keeps the label clear.
constexpr int buttonPaddingHorizontal = 16;

// Writes the colour in rgba() form with QColor's integer channels, alpha included, as 0–255:
// opaque white gives "rgba(255, 255, 255, 255)".
QString css(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QColor mix(const QColor &from, const QColor &to, qreal t)
{
    // Linear interpolation per channel: at t 0.5 a red channel of 0.2 and one of 0.6 give 0.4;
    // blend calls this only with t strictly between 0 and 1.
    const auto channel = [t](float a, float b) { return a + (b - a) * float(t); };
    // Converting to RGB first makes colours held in another spec (HSV, for one) mix in the same
    // space.
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
                            channel(a.blueF(), b.blueF()), channel(a.alphaF(), b.alphaF()));
}

ThemeColors mix(const ThemeColors &from, const ThemeColors &to, qreal t)
{
    ThemeColors c;
    // A list of pointers to members lets one loop mix every QColor role; a role of ThemeColors
    // left out of this list keeps its default-constructed colour in every blended look.
    const auto roles = {&ThemeColors::background, &ThemeColors::surface, &ThemeColors::surfaceRaised,
                        &ThemeColors::textPrimary, &ThemeColors::textSecondary, &ThemeColors::textTertiary,
                        &ThemeColors::textHint, &ThemeColors::iconMuted, &ThemeColors::border,
                        &ThemeColors::borderSelected, &ThemeColors::accent, &ThemeColors::hoverBackground,
                        &ThemeColors::selectedBackground, &ThemeColors::surfaceMuted, &ThemeColors::inputFill,
                        &ThemeColors::buttonBackground, &ThemeColors::buttonBorder, &ThemeColors::shadow,
                        &ThemeColors::primary, &ThemeColors::onPrimary, &ThemeColors::bannerBackground};
    for (QColor ThemeColors::*role : roles)
        c.*role = mix(from.*role, to.*role, t);
    // The glow colours and their opacity are not single QColor roles, so they are mixed
    // separately, element by element.
    for (size_t i = 0; i < c.glowColors.size(); ++i)
        c.glowColors[i] = mix(from.glowColors[i], to.glowColors[i], t);
    // The same linear formula: from 0.2 to 0.6 at t 0.25 gives 0.3.
    c.glowOpacity = from.glowOpacity + (to.glowOpacity - from.glowOpacity) * t;
    return c;
}

QPalette buildPalette(const ThemeColors &c, const ThemeColorScheme &scheme)
{
    QPalette palette;
    palette.setColor(QPalette::Window, c.background);
    palette.setColor(QPalette::WindowText, c.textPrimary);
    palette.setColor(QPalette::Base, c.inputFill);
    palette.setColor(QPalette::AlternateBase, c.surfaceMuted);
    palette.setColor(QPalette::ToolTipBase, c.surfaceRaised);
    palette.setColor(QPalette::ToolTipText, c.textPrimary);
    palette.setColor(QPalette::PlaceholderText, c.textHint);
    palette.setColor(QPalette::Text, c.textPrimary);
    palette.setColor(QPalette::Button, c.buttonBackground);
    palette.setColor(QPalette::ButtonText, c.textPrimary);
    // BrightText, Highlight and HighlightedText come from the scheme, so the palette and the
    // scheme report the same error and primary colours.
    palette.setColor(QPalette::BrightText, scheme.error);
    palette.setColor(QPalette::Highlight, scheme.primary);
    palette.setColor(QPalette::HighlightedText, scheme.onPrimary);
    palette.setColor(QPalette::Link, c.accent);
    palette.setColor(QPalette::LinkVisited, c.accent);
    palette.setColor(QPalette::Light, c.surfaceRaised);
    palette.setColor(QPalette::Midlight, c.surfaceMuted);
    palette.setColor(QPalette::Mid, c.border);
    palette.setColor(QPalette::Dark, c.buttonBorder);
    palette.setColor(QPalette::Shadow, c.shadow);
    // Qt would otherwise draw disabled text exactly like enabled text.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, c.textHint);
    return palette;
}

QString buildStyleSheet(const ThemeColors &c)
{
    QString sheet;
    // No text colour here: the palette gives it, and a style-sheet colour would replace the
    // placeholder colour with a faded text colour.
    sheet += QStringLiteral(
                 "QLineEdit, QTextEdit, QPlainTextEdit {"
                 " background-color: %1; border: 1px solid %2;"
                 " border-radius: %3px; padding: %4px %5px; }\n")
                 .arg(css(c.inputFill), css(c.border))
                 .arg(cornerRadius)
                 .arg(fieldPaddingVertical)
                 .arg(fieldPaddingHorizontal);
    // Only the border colour changes on focus; width, radius and padding stay those of the rule
    // above.
    sheet += QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border-color: %1; }\n")
                 .arg(css(c.accent));
    sheet += QStringLiteral(
                 "QPushButton {"
                 " background-color: %1; color: %2; border: 1px solid %3;"
                 " border-radius: %4px; padding: %5px %6px; }\n")
                 .arg(css(c.buttonBackground), css(c.textPrimary), css(c.buttonBorder))
                 .arg(cornerRadius)
                 .arg(buttonPaddingVertical)
                 .arg(buttonPaddingHorizontal);
    // Outlined buttons lose only their fill; border, text colour, radius and padding come from the
    // QPushButton rule.
    sheet += QStringLiteral("QPushButton[%1=\"outlined\"] { background-color: transparent; }\n")
                 .arg(QLatin1String(buttonStyleProperty));
    // Focus as on the program's own buttons: a 2-pixel ring in the accent colour instead of the
    // platform's dotted rectangle around the label. The padding gives back the wider border.
    sheet += QStringLiteral("QPushButton:focus { border: 2px solid %1; padding: %2px %3px; outline: none; }\n")
                 .arg(css(c.accent))
                 .arg(buttonPaddingVertical - 1)
                 .arg(buttonPaddingHorizontal - 1);
    // The attribute selector applies to any widget type carrying the property with either value,
    // and changes only its text colour.
    sheet += QStringLiteral("*[%1=\"titleSmall\"], *[%1=\"bodySmall\"] { color: %2; }\n")
                 .arg(QLatin1String(textStyleProperty), css(c.textSecondary));
    // Thin rounded scroll bars in the look's colours, without the platform's arrow buttons.
    sheet += QStringLiteral(
                 "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }\n"
                 "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0 2px 2px 2px; }\n"
                 "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 28px;"
                 " margin: 0 1px; }\n"
                 "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 28px;"
                 " margin: 1px 0; }\n"
                 "QScrollBar::handle:hover { background: %2; }\n"
                 "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }\n"
                 "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
                 .arg(css(c.borderSelected), css(c.textHint));
    return sheet;
}
} // namespace

ThemeLook AppTheme::lightFor(AppThemeOption option)
{
    // The option only chooses between the default and minimal palettes; the brightness is fixed by
    // the method, so lightFor gives a light look even for the dark option.
    return buildTheme(lightColors(option), ThemeBrightness::light);
}

ThemeLook AppTheme::darkFor(AppThemeOption option)
{
    return buildTheme(darkColors(option), ThemeBrightness::dark);
}

ThemeLook AppTheme::buildTheme(const ThemeColors &colors, ThemeBrightness brightness)
{
    const bool dark = brightness == ThemeBrightness::dark;
    ThemeLook look;
    look.brightness = brightness;
    // onSecondary is the opposite of the brightness (black on dark looks, white on light ones),
    // and the error pair is the same in every look.
    look.colorScheme = ThemeColorScheme{
        .primary = colors.primary,
        .onPrimary = colors.onPrimary,
        .secondary = colors.textSecondary,
        .onSecondary = dark ? QColor(Qt::black) : QColor(Qt::white),
        .error = QColor::fromRgba(errorColor),
        .onError = QColor(Qt::white),
        .surface = colors.surface,
        .onSurface = colors.textPrimary,
    };
    look.palette = buildPalette(colors, look.colorScheme);
    // Each look copies the application font at build time instead of deriving one from the
    // colours.
    look.font = QGuiApplication::font();
    look.styleSheet = buildStyleSheet(colors);
    look.appColors = colors;
    return look;
}

ThemeLook AppTheme::blend(const ThemeLook &from, const ThemeLook &to, qreal t)
{
    // The ends return the inputs unchanged, so a look without appColors is not rebuilt from the
    // fallback palette at t 0 or 1.
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    // Brightness switches at exactly 0.5: t 0.49 keeps from's, t 0.5 takes to's.
    const ThemeBrightness brightness = t < 0.5 ? from.brightness : to.brightness;
    // colors() returns the minimal fallback palette for a look without appColors, so such a look
    // blends from that palette.
    ThemeLook look = buildTheme(mix(colors(from), colors(to), t), brightness);
    // buildTheme filled in the application's current font; the target's font replaces it so the
    // blend ends on to's font.
    look.font = to.font;
    return look;
}

namespace {
ThemeLook &appliedLook()
{
    // Default-constructed (light, default palette, no appColors) until the first
    // applyToApplication assigns it, and kept for the rest of the process.
    static ThemeLook look;
    return look;
}
} // namespace

const ThemeLook &currentLook()
{
    return appliedLook();
}

void applyToApplication(const ThemeLook &look)
{
    // Stored before Qt is told, so widgets that repaint on the palette change already read the new
    // look through currentLook.
    appliedLook() = look;
    QApplication::setPalette(look.palette, "QWidget");
    // Each of these re-polishes every widget even when nothing changed; a look put back after a
    // desktop palette change usually only needs its palette.
    if (QApplication::font() != look.font)
        QApplication::setFont(look.font);
    // Compared first because setting a style sheet re-polishes every widget even when the text is
    // the same.
    if (qApp->styleSheet() != look.styleSheet)
        qApp->setStyleSheet(look.styleSheet);
}

const ThemeColors &colors(const ThemeLook *look)
{
    // A look with its own palette returns a reference into that look; the fallbacks are the
    // references ThemeColors's static functions return.
    if (look && look->appColors)
        return *look->appColors;
    return isDarkMode(look) ? ThemeColors::minimalDark() : ThemeColors::minimalLight();
}

bool isDarkMode(const ThemeLook *look)
{
    // A null look counts as light, so colors(nullptr) gives the minimal light palette.
    return look && look->brightness == ThemeBrightness::dark;
}

} // namespace corvane
