/*
 * Checks the theme catalogue: each of the four palettes against a published colour table, the five
 * theme options' ids, labels, brightness modes and palette pairs, parsing of stored and legacy
 * values, the looks built from options, and how an applied look paints real widgets. The colour
 * checks are table-driven: roles() lists the colour accessors in table order, and
 * expectedPalettes() holds one row of expected values per palette, read index for index. Widget
 * tests apply a look to the whole application, and cleanup clears the style sheet after each test
 * function.
 */
#include "settings/app_theme.h"
#include "settings/app_theme_option.h"
#include "settings/theme_colors.h"
#include "settings/theme_resolver.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/theme_test_strings.h"
#include <QVBoxLayout>

#include <functional>

using namespace corvane;

namespace {
// Pairs a role's printable name, used in row labels, with a function that reads that role from a
// palette.
struct Role {
    const char *name;
    std::function<QColor(const ThemeColors &)> get;
};

// Every colour role in table order, with the glow's four colours as roles of their own.
const std::vector<Role> &roles()
{
    // Built once, on the first call. There are 25 entries, and their order must match each
    // PaletteRow::expected array index for index, or every later role is compared against the
    // wrong value.
    static const std::vector<Role> all{
        {"background", [](const ThemeColors &c) { return c.background; }},
        {"surface", [](const ThemeColors &c) { return c.surface; }},
        {"surfaceRaised", [](const ThemeColors &c) { return c.surfaceRaised; }},
        {"textPrimary", [](const ThemeColors &c) { return c.textPrimary; }},
        {"textSecondary", [](const ThemeColors &c) { return c.textSecondary; }},
        {"textTertiary", [](const ThemeColors &c) { return c.textTertiary; }},
        {"textHint", [](const ThemeColors &c) { return c.textHint; }},
        {"iconMuted", [](const ThemeColors &c) { return c.iconMuted; }},
        {"border", [](const ThemeColors &c) { return c.border; }},
        {"borderSelected", [](const ThemeColors &c) { return c.borderSelected; }},
        {"accent", [](const ThemeColors &c) { return c.accent; }},
        {"hoverBackground", [](const ThemeColors &c) { return c.hoverBackground; }},
        {"selectedBackground", [](const ThemeColors &c) { return c.selectedBackground; }},
        {"surfaceMuted", [](const ThemeColors &c) { return c.surfaceMuted; }},
        {"inputFill", [](const ThemeColors &c) { return c.inputFill; }},
        {"buttonBackground", [](const ThemeColors &c) { return c.buttonBackground; }},
        {"buttonBorder", [](const ThemeColors &c) { return c.buttonBorder; }},
        {"shadow", [](const ThemeColors &c) { return c.shadow; }},
        {"glowColors[0]", [](const ThemeColors &c) { return c.glowColors[0]; }},
        {"glowColors[1]", [](const ThemeColors &c) { return c.glowColors[1]; }},
        {"glowColors[2]", [](const ThemeColors &c) { return c.glowColors[2]; }},
        {"glowColors[3]", [](const ThemeColors &c) { return c.glowColors[3]; }},
        {"primary", [](const ThemeColors &c) { return c.primary; }},
        {"onPrimary", [](const ThemeColors &c) { return c.onPrimary; }},
        {"bannerBackground", [](const ThemeColors &c) { return c.bannerBackground; }},
    };
    return all;
}

// One palette under test: its name, the accessor that returns its ThemeColors, its expected
// colours and its glow opacity, which is kept apart because it is not a colour.
struct PaletteRow {
    const char *name;
    const ThemeColors &(*palette)();
    std::array<QRgb, 25> expected; // in the order of roles()
    double glowOpacity;
};

// The published colour table, column by column.
const std::array<PaletteRow, 4> &expectedPalettes()
{
    // Each value is a QRgb, with alpha in the top byte, so translucent roles are checked together
    // with their alpha.
    static const std::array<PaletteRow, 4> rows{{
        {"default light", &ThemeColors::defaultLight,
         {0xFFF6F4F1, 0xFFF6F4F1, 0xFFFFFFFF, 0xFF1A1A1A, 0xFF484848, 0xFF757575, 0xFF757575,
          0xFFA3A3A3, 0xFFD1D1D1, 0xFFA3A3A3, 0xFF1A1A1A, 0xFFEEF1EB, 0xFFDEE3D7, 0xFFEEF1EB,
          0xFFFFFFFF, 0xFFFFFFFF, 0xFFD1D1D1, 0x1A000000, 0xFFACB99A, 0xFFDDD8C4, 0xFFCDD5C2,
          0xFFBDC7AE, 0xFFACB99A, 0xFF1A1A1A, 0xFFCDD5C2},
         0.7},
        {"default dark", &ThemeColors::defaultDark,
         {0xFF1A1A1A, 0xFF1A1A1A, 0xFF242424, 0xFFFFFFFF, 0xFFD1D1D1, 0xFFA3A3A3, 0xFFA3A3A3,
          0xFF757575, 0xFF333333, 0xFF484848, 0xFFACB99A, 0xFF2C2D29, 0xFF3A3D36, 0xFF262724,
          0xFF242424, 0xFF2E2E2E, 0xFF484848, 0x66000000, 0xFFACB99A, 0xFFDDD8C4, 0xFFCDD5C2,
          0xFFBDC7AE, 0xFFACB99A, 0xFF1A1A1A, 0xFFBDC7AE},
         0.8},
        {"minimal light", &ThemeColors::minimalLight,
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFAFAFA, 0xFF09090B, 0xFF52525B, 0xFF71717A, 0xFFA1A1AA,
          0xFFD4D4D8, 0xFFE4E4E7, 0xFFD4D4D8, 0xFF0D9488, 0xFFF4F4F5, 0xFFE4E4E7, 0xFFF4F4F5,
          0xFFFAFAFA, 0xFFF4F4F5, 0xFFD4D4D8, 0x1A000000, 0xFFFFA726, 0xFFFF7043, 0xFFAB47BC,
          0xFF42A5F5, 0xFF0D9488, 0xFFFFFFFF, 0xFF14B8A6},
         0.7},
        {"minimal dark", &ThemeColors::minimalDark,
         {0xFF09090B, 0xFF09090B, 0xFF18181B, 0xFFFAFAFA, 0xFFA1A1AA, 0xFF71717A, 0xFF52525B,
          0xFF3F3F46, 0xFF27272A, 0xFF3F3F46, 0xFF14B8A6, 0xFF27272A, 0xFF27272A, 0xFF1E1E22,
          0xFF18181B, 0xFF27272A, 0xFF3F3F46, 0x66000000, 0xFFFFA726, 0xFFFF7043, 0xFFAB47BC,
          0xFF42A5F5, 0xFF14B8A6, 0xFFFFFFFF, 0xFF0D9488},
         0.8},
    }};
    return rows;
}

// Formats a colour as 0x followed by eight uppercase hex digits. For example, arg yields
// "0x1a1a1a1a", toUpper turns it into "0X1A1A1A1A", and the replace restores the lowercase x.
// Padding to eight digits keeps a small alpha visible.
QString hex(QRgb value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0')).toUpper().replace("0X", "0x");
}

// Grabbed through the window so that what shows through a transparent widget is drawn too.
QColor pixel(QWidget &widget, QPoint at)
{
    QWidget *window = widget.window();
    // mapTo turns the widget-local point into window coordinates, because the grab covers the
    // whole window.
    return window->grab().toImage().pixelColor(widget.mapTo(window, at));
}
} // namespace

class TestThemes : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function so a look applied by one test does not restyle widgets in the
    // next.
    void cleanup() { qApp->setStyleSheet(QString()); }

    // Both sides are computed here and turned into hex strings, so a failure prints two readable
    // values. This gives 4 × 25 = 100 rows, named like "default dark / accent". rgba() keeps the
    // alpha, so an alpha difference also fails.
    void paletteColours_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        for (const PaletteRow &row : expectedPalettes()) {
            for (size_t i = 0; i < roles().size(); ++i) {
                QTest::addRow("%s / %s", row.name, roles()[i].name)
                    << hex(roles()[i].get(row.palette()).rgba()) << hex(row.expected[i]);
            }
        }
    }
    void paletteColours()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // One row per palette. QCOMPARE on doubles is fuzzy, so tiny rounding differences in the
    // stored opacity do not fail.
    void glowOpacity_data()
    {
        QTest::addColumn<double>("actual");
        QTest::addColumn<double>("expected");
        for (const PaletteRow &row : expectedPalettes())
            QTest::addRow("%s", row.name) << row.palette().glowOpacity << row.glowOpacity;
    }
    void glowOpacity()
    {
        QFETCH(double, actual);
        QFETCH(double, expected);
        QCOMPARE(actual, expected);
    }

    // The brightness mode is stored as an int so the column needs no extra metatype. The minimal
    // flag picks which pair of palettes the option must use.
    void options_data()
    {
        QTest::addColumn<AppThemeOption>("option");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("minimal");
        QTest::newRow("system") << AppThemeOption::system << "system" << "Use System"
                                << int(ThemeBrightnessMode::system) << false;
        QTest::newRow("light") << AppThemeOption::light << "light" << "Light" << int(ThemeBrightnessMode::light)
                               << false;
        QTest::newRow("dark") << AppThemeOption::dark << "dark" << "Dark" << int(ThemeBrightnessMode::dark) << false;
        QTest::newRow("light minimal") << AppThemeOption::lightMinimal << "light_minimal" << "Light Minimal"
                                       << int(ThemeBrightnessMode::light) << true;
        QTest::newRow("dark minimal") << AppThemeOption::darkMinimal << "dark_minimal" << "Dark Minimal"
                                      << int(ThemeBrightnessMode::dark) << true;
    }
    void options()
    {
        QFETCH(AppThemeOption, option);
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(int, mode);
        QFETCH(bool, minimal);
        // Qualified because the fetched local QString named id hides the function of the same
        // name. label is called the same way on the next line.
        QCOMPARE(corvane::id(option), id);
        QCOMPARE(corvane::label(option), label);
        QCOMPARE(int(brightnessMode(option)), mode);
        QVERIFY(lightColors(option) == (minimal ? ThemeColors::minimalLight() : ThemeColors::defaultLight()));
        QVERIFY(darkColors(option) == (minimal ? ThemeColors::minimalDark() : ThemeColors::defaultDark()));
        // Round trip: parsing each option's id must give the option back.
        QCOMPARE(appThemeOption::fromId(id), option);
    }

    // appThemeOption::all fixes the display order, checked through the labels.
    void displayOrder()
    {
        QStringList labels;
        for (AppThemeOption option : appThemeOption::all)
            labels << label(option);
        QCOMPARE(labels, (QStringList{"Use System", "Light", "Dark", "Light Minimal", "Dark Minimal"}));
    }

    // Everything that is not an exact id falls back to system. This includes a different letter
    // case and a label given in place of an id.
    void unknownIdsFallBackToSystem_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("none") << QVariant();
        QTest::newRow("empty") << QVariant("");
        QTest::newRow("unknown") << QVariant("sepia");
        QTest::newRow("other case") << QVariant("Dark");
        QTest::newRow("label instead of id") << QVariant("Light Minimal");
    }
    void unknownIdsFallBackToSystem()
    {
        QFETCH(QVariant, stored);
        // An invalid QVariant becomes nullopt, so "none" tests a missing value, separately from
        // the empty string in the "empty" row.
        const auto id = stored.isValid() ? std::optional(stored.toString()) : std::nullopt;
        QCOMPARE(appThemeOption::fromId(id), AppThemeOption::system);
    }

    // A dark mode with no family gives darkMinimal, minimal with light gives lightMinimal, any
    // other family gives the default options, and "auto" gives system whatever the family.
    void fromLegacy_data()
    {
        QTest::addColumn<QVariant>("family");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<AppThemeOption>("expected");
        QTest::newRow("dark, no family") << QVariant() << "dark" << AppThemeOption::darkMinimal;
        QTest::newRow("light, minimal") << QVariant("minimal") << "light" << AppThemeOption::lightMinimal;
        QTest::newRow("dark, other family") << QVariant("classic") << "dark" << AppThemeOption::dark;
        QTest::newRow("light, other family") << QVariant("classic") << "light" << AppThemeOption::light;
        QTest::newRow("auto") << QVariant("minimal") << "auto" << AppThemeOption::system;
    }
    void fromLegacy()
    {
        QFETCH(QVariant, family);
        QFETCH(QString, mode);
        QFETCH(AppThemeOption, expected);
        const auto familyValue = family.isValid() ? std::optional(family.toString()) : std::nullopt;
        QCOMPARE(appThemeOption::fromLegacy(familyValue, mode), expected);
    }

    // Each row asks for the look opposite to the option's own brightness, such as the dark look of
    // light. This shows that lightFor and darkFor choose the palette by the option's family alone.
    void looksCarryTheirPalette_data()
    {
        QTest::addColumn<AppThemeOption>("option");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("palette");
        QTest::newRow("light look of dark") << AppThemeOption::dark << false << "default light";
        QTest::newRow("dark look of light") << AppThemeOption::light << true << "default dark";
        QTest::newRow("dark look of system") << AppThemeOption::system << true << "default dark";
        QTest::newRow("light look of dark minimal") << AppThemeOption::darkMinimal << false << "minimal light";
        QTest::newRow("dark look of light minimal") << AppThemeOption::lightMinimal << true << "minimal dark";
    }
    void looksCarryTheirPalette()
    {
        QFETCH(AppThemeOption, option);
        QFETCH(bool, dark);
        QFETCH(QString, palette);
        const ThemeLook look = dark ? AppTheme::darkFor(option) : AppTheme::lightFor(option);
        // Finds the expected palette by its row name. The QVERIFY below catches a name that
        // matches no row.
        const ThemeColors *expected = nullptr;
        for (const PaletteRow &row : expectedPalettes()) {
            if (palette == row.name)
                expected = &row.palette();
        }
        QVERIFY(expected);
        QVERIFY(colors(look) == *expected);
        QCOMPARE(isDarkMode(look), dark);
        QCOMPARE(look.colorScheme.primary, expected->primary);
        QCOMPARE(look.colorScheme.onPrimary, expected->onPrimary);
        QCOMPARE(look.colorScheme.secondary, expected->textSecondary);
        // onSecondary is black on dark looks and white on light ones, while error and onError are
        // the same for every look.
        QCOMPARE(look.colorScheme.onSecondary, dark ? QColor(Qt::black) : QColor(Qt::white));
        QCOMPARE(look.colorScheme.error, QColor::fromRgba(0xFFFF453A));
        QCOMPARE(look.colorScheme.onError, QColor(Qt::white));
        QCOMPARE(look.colorScheme.surface, expected->surface);
        QCOMPARE(look.colorScheme.onSurface, expected->textPrimary);
        QCOMPARE(look.palette.color(QPalette::Window), expected->background);
        QCOMPARE(look.palette.color(QPalette::WindowText), expected->textPrimary);
        QCOMPARE(look.palette.color(QPalette::PlaceholderText), expected->textHint);
        // A look carries the application's current font unchanged.
        QCOMPARE(look.font, QApplication::font());
    }

    void colorsFallBackToMinimalPalettes_data()
    {
        QTest::addColumn<int>("look"); // 0: none, 1: light look without palette, 2: dark look without palette
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("dark");
        QTest::newRow("no look") << 0 << "minimal light" << false;
        QTest::newRow("light look without palette") << 1 << "minimal light" << false;
        QTest::newRow("dark look without palette") << 2 << "minimal dark" << true;
    }
    void colorsFallBackToMinimalPalettes()
    {
        QFETCH(int, look);
        QFETCH(QString, expected);
        QFETCH(bool, dark);
        // A default-constructed ThemeLook carries no palette, so only its brightness decides which
        // minimal table colors() falls back to. A null pointer gives minimal light and is not
        // dark.
        ThemeLook bare;
        bare.brightness = look == 2 ? ThemeBrightness::dark : ThemeBrightness::light;
        const ThemeLook *current = look == 0 ? nullptr : &bare;
        const ThemeColors &want = expected == "minimal dark" ? ThemeColors::minimalDark() : ThemeColors::minimalLight();
        QVERIFY(colors(current) == want);
        QCOMPARE(isDarkMode(current), dark);
    }

    // The style sheet as widgets draw it: fills, outlines, the focus accent and small text.
    void widgetsDrawWithTheLook_data()
    {
        QTest::addColumn<AppThemeOption>("option");
        QTest::addColumn<bool>("dark");
        QTest::newRow("default light") << AppThemeOption::light << false;
        QTest::newRow("minimal dark") << AppThemeOption::darkMinimal << true;
    }
    // Builds a window with two line edits, a filled and an outlined button, a small-title label
    // and a body label, then samples painted pixels and palette roles against the look's colours.
    void widgetsDrawWithTheLook()
    {
        QFETCH(AppThemeOption, option);
        QFETCH(bool, dark);
        const ThemeLook look = dark ? AppTheme::darkFor(option) : AppTheme::lightFor(option);
        const ThemeColors &c = colors(look);

        // Applied before the widgets exist, so each one is polished with the look's style sheet
        // when it is created.
        applyToApplication(look);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        auto *other = new QLineEdit(&window);
        auto *button = new QPushButton(QStringLiteral("Save"), &window);
        auto *outlined = new QPushButton(QStringLiteral("Cancel"), &window);
        // The outlined button style is expected to fill with the background colour, not
        // buttonBackground, while keeping the same border.
        outlined->setProperty(buttonStyleProperty, QStringLiteral("outlined"));
        auto *caption = new QLabel(QStringLiteral("Small title"), &window);
        caption->setProperty(textStyleProperty, QStringLiteral("titleSmall"));
        auto *body = new QLabel(QStringLiteral("Body"), &window);
        for (QWidget *w : std::initializer_list<QWidget *>{field, other, button, outlined, caption, body})
            layout->addWidget(w);
        window.resize(300, 400);
        window.show();
        // Pixels can only be grabbed once the window has been exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Sampling halfway down keeps clear of the corners. Column 0 is the left edge, where the
        // outline is drawn.
        const int midY = field->height() / 2;
        QCOMPARE(pixel(*field, {field->width() / 2, midY}), c.inputFill);
        // Three pixels below the top edge lies inside the fill, past the border.
        QCOMPARE(pixel(*button, {button->width() / 2, 3}), c.buttonBackground);
        QCOMPARE(pixel(*button, {0, button->height() / 2}), c.buttonBorder);
        QCOMPARE(pixel(*outlined, {outlined->width() / 2, 3}), c.background);
        QCOMPARE(pixel(*outlined, {0, outlined->height() / 2}), c.buttonBorder);
        // Two pixels in from the bottom-right corner is below every widget, so only the window
        // background shows there.
        QCOMPARE(pixel(window, {window.width() - 2, window.height() - 2}), c.background);
        QCOMPARE(caption->palette().color(caption->foregroundRole()), c.textSecondary);
        QCOMPARE(body->palette().color(body->foregroundRole()), c.textPrimary);
        QCOMPARE(field->palette().color(QPalette::PlaceholderText), c.textHint);
        // The paddings: 12 on either side of the text, 10 above and below.
        QLineEdit unpadded;
        // A field with zero padding gives the baseline: subtracting its size hint leaves just the
        // padding, 24 across and 20 down.
        unpadded.setStyleSheet(QStringLiteral("QLineEdit { padding: 0px; }"));
        unpadded.ensurePolished();
        QCOMPARE(field->sizeHint() - unpadded.sizeHint(), QSize(2 * 12, 2 * 10));

        // The outline turns to the accent on the focused field only.
        window.activateWindow();
        // Focus only takes effect in the active window. The QTRY checks below allow for the
        // repaint that follows a focus change.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_COMPARE(pixel(*field, {0, midY}), c.accent);
        QCOMPARE(pixel(*other, {0, midY}), c.border);
        other->setFocus();
        QTRY_COMPARE(pixel(*other, {0, midY}), c.accent);
        QCOMPARE(pixel(*field, {0, midY}), c.border);

        // A focused push button rings in the accent colour like the program's own buttons, and
        // keeps its size.
        const QSize buttonSize = button->size();
        // Focus is given with the reason keyboard navigation would use.
        button->setFocus(Qt::TabFocusReason);
        // Column 1 lies inside the focus ring.
        QTRY_COMPARE(pixel(*button, {1, button->height() / 2}), c.accent);
        QCOMPARE(pixel(*outlined, {0, outlined->height() / 2}), c.buttonBorder);
        QCOMPARE(button->size(), buttonSize);
    }

    // Gives ten rows: five options on each of two desktops. Only system takes the desktop's
    // brightness; every other option fixes its own.
    void resolveBrightness_data()
    {
        QTest::addColumn<AppThemeOption>("option");
        QTest::addColumn<bool>("desktopDark");
        QTest::addColumn<bool>("dark");
        for (bool desktopDark : {false, true}) {
            const char *desktop = desktopDark ? "dark desktop" : "light desktop";
            QTest::addRow("system, %s", desktop) << AppThemeOption::system << desktopDark << desktopDark;
            QTest::addRow("light, %s", desktop) << AppThemeOption::light << desktopDark << false;
            QTest::addRow("dark, %s", desktop) << AppThemeOption::dark << desktopDark << true;
            QTest::addRow("light minimal, %s", desktop) << AppThemeOption::lightMinimal << desktopDark << false;
            QTest::addRow("dark minimal, %s", desktop) << AppThemeOption::darkMinimal << desktopDark << true;
        }
    }
    void resolveBrightness()
    {
        QFETCH(AppThemeOption, option);
        QFETCH(bool, desktopDark);
        QFETCH(bool, dark);
        const auto desktop = desktopDark ? ThemeBrightness::dark : ThemeBrightness::light;
        const ThemeLook look = resolveLook(option, desktop);
        QCOMPARE(isDarkMode(look), dark);
        // The resolved colours must be the option's own light or dark table, matching the
        // brightness that was resolved.
        QVERIFY(colors(look) == (dark ? darkColors(option) : lightColors(option)));
    }
};

QTEST_MAIN(TestThemes)
#include "test_themes.moc"
