/*
 * Tests how the theme choice is read from stored preferences, published by ThemeNotifier, written
 * back, and combined with the desktop's brightness by ThemeResolver. Each test writes its
 * preferences to a fresh INI file in a temporary directory through storeWith, so rows never share
 * a stored file. init resets the application palette to the light desktop palette before every
 * test, so each SystemColorScheme starts out light. Tasks returned by setTheme are awaited with
 * awaitTask before anything that depends on the stored value is checked.
 */
#include "settings/preferences_service.h"
#include "settings/settings_providers.h"
#include "settings/system_color_scheme.h"
#include "settings/theme_notifier.h"
#include "settings/theme_resolver.h"

#include "support/tasks.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/theme_test_strings.h"

using namespace corvane;
using corvane::testing::awaitTask;

namespace {
// Sets only Window and WindowText, one pair of colours per brightness. Installing the dark pair on
// QGuiApplication is how these tests simulate a dark desktop for SystemColorScheme.
QPalette desktopPalette(bool dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::WindowText, dark ? QColor(0xee, 0xee, 0xee) : QColor(0x10, 0x10, 0x10));
    return palette;
}
} // namespace

class TestThemeNotifier : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Makes each file name unique within m_dir: the first call writes prefs-1.ini, the next
    // prefs-2.ini.
    int m_files = 0;

    // Writes each key and value to a new INI file and returns its path. The QSettings object is
    // destroyed when the function returns, which writes the values out before a PreferencesService
    // opens the same path. An empty map still yields a usable path.
    QString storeWith(const QVariantMap &values)
    {
        const QString path = m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_files));
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        return path;
    }

private slots:
    // Runs before every test function and every data row, so a palette switched by an earlier test
    // cannot leak into the next one.
    void init() { QGuiApplication::setPalette(desktopPalette(false)); }

    // Nothing stored and an unknown id both fall back to system. The last row stores only the
    // older theme_mode and theme_family keys, with no theme_option, and still expects dark, so the
    // older pair must be translated.
    void initialThemeComesFromThePreferences_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<AppThemeOption>("expected");
        QTest::newRow("nothing stored") << QVariantMap{} << AppThemeOption::system;
        QTest::newRow("stored id") << QVariantMap{{"theme_option", "light_minimal"}} << AppThemeOption::lightMinimal;
        QTest::newRow("unknown id") << QVariantMap{{"theme_option", "sepia"}} << AppThemeOption::system;
        QTest::newRow("earlier layout") << QVariantMap{{"theme_mode", "dark"}, {"theme_family", "classic"}}
                                        << AppThemeOption::dark;
    }
    void initialThemeComesFromThePreferences()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(AppThemeOption, expected);
        PreferencesService preferences(storeWith(stored));
        SettingsProviders providers(&preferences);
        QCOMPARE(providers.themeProvider().theme(), expected);
        // Comparing addresses checks that themeProvider hands back the same notifier on every call
        // rather than building a new one.
        QCOMPARE(&providers.themeProvider(), &providers.themeProvider());
    }

    // setTheme must publish and change theme() before its storing task is awaited. Setting the
    // same option again must not publish. The stored id must survive the service being destroyed,
    // and a new service must read it back.
    void setThemePublishesAtOnceAndPersists()
    {
        const QString path = storeWith({});
        {
            PreferencesService preferences(path);
            ThemeNotifier notifier(&preferences);
            QSignalSpy published(&notifier, &Observable::changed);
            auto storing = notifier.setTheme(AppThemeOption::darkMinimal);
            // The count is already 1 before awaitTask, which shows that publishing does not wait
            // for the write to finish.
            QCOMPARE(published.count(), 1);
            QCOMPARE(notifier.theme(), AppThemeOption::darkMinimal);
            awaitTask(std::move(storing));
            awaitTask(notifier.setTheme(AppThemeOption::darkMinimal));
            // Choosing darkMinimal a second time leaves the count at 1: repeating a choice
            // publishes nothing.
            QCOMPARE(published.count(), 1);
        }
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("theme_option").toString(),
                 QStringLiteral("dark_minimal"));
        PreferencesService reopened(path);
        QCOMPARE(ThemeNotifier(&reopened).theme(), AppThemeOption::darkMinimal);
    }

    void withoutPreferencesTheThemeStartsAtSystemAndStillChanges()
    {
        // With no preferences service, the notifier starts at system, and its setTheme task still
        // completes and updates the in-memory choice.
        SettingsProviders providers(nullptr);
        ThemeNotifier &notifier = providers.themeProvider();
        QCOMPARE(notifier.theme(), AppThemeOption::system);
        awaitTask(notifier.setTheme(AppThemeOption::light));
        QCOMPARE(notifier.theme(), AppThemeOption::light);
    }

    // SystemColorScheme reads its brightness from the application palette and emits changed once
    // for each switch, giving counts of 1 and then 2.
    void desktopBrightnessFollowsTheApplicationPalette()
    {
        SystemColorScheme desktop;
        QCOMPARE(desktop.brightness(), ThemeBrightness::light);
        QSignalSpy changed(&desktop, &Observable::changed);
        QGuiApplication::setPalette(desktopPalette(true));
        QCOMPARE(desktop.brightness(), ThemeBrightness::dark);
        QCOMPARE(changed.count(), 1);
        QGuiApplication::setPalette(desktopPalette(false));
        QCOMPARE(desktop.brightness(), ThemeBrightness::light);
        QCOMPARE(changed.count(), 2);
    }

    // Applying a dark look to the application must not make the desktop read as dark. Only a
    // change of the application palette through setPalette moves the reported brightness.
    void applyingALookLeavesTheDesktopBrightnessReadable()
    {
        SystemColorScheme desktop;
        applyToApplication(AppTheme::darkFor(AppThemeOption::dark));
        QCOMPARE(desktop.brightness(), ThemeBrightness::light);
        QGuiApplication::setPalette(desktopPalette(true));
        QCOMPARE(desktop.brightness(), ThemeBrightness::dark);
        // Clears the application style sheet so the applied look does not carry into later tests.
        qApp->setStyleSheet(QString());
    }

    // A row is a sequence of steps: "desktop dark"/"desktop light" switch the desktop, any other
    // step chooses that theme id; after each step the look's palette is checked.
    void lookFollowsChoiceAndDesktop_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("palettes");
        QTest::newRow("system follows the desktop")
            << "system" << QStringList{"desktop dark", "desktop light", "desktop dark"}
            << QStringList{"default dark", "default light", "default dark"};
        QTest::newRow("dark ignores the desktop")
            << "dark" << QStringList{"desktop light", "desktop dark", "desktop light"}
            << QStringList{"default dark", "default dark", "default dark"};
        // light_minimal fixes the brightness at light, so a dark desktop leaves the look on
        // minimal light. Choosing dark then gives default dark, and choosing system on the
        // still-dark desktop also gives default dark.
        QTest::newRow("choices switch at once")
            << "system" << QStringList{"light_minimal", "desktop dark", "dark", "system"}
            << QStringList{"minimal light", "minimal light", "default dark", "default dark"};
    }
    void lookFollowsChoiceAndDesktop()
    {
        QFETCH(QString, initial);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, palettes);
        // Maps the palette names used in the data rows to the four ThemeColors tables they stand
        // for.
        const QMap<QString, const ThemeColors *> byName{{"default light", &ThemeColors::defaultLight()},
                                                        {"default dark", &ThemeColors::defaultDark()},
                                                        {"minimal light", &ThemeColors::minimalLight()},
                                                        {"minimal dark", &ThemeColors::minimalDark()}};
        // The initial id is stored as theme_option, so the notifier starts from it before any step
        // runs.
        PreferencesService preferences(storeWith({{"theme_option", initial}}));
        ThemeNotifier notifier(&preferences);
        SystemColorScheme desktop;
        // The resolver combines the notifier's choice with the desktop's brightness. No event loop
        // runs between a desktop switch and the check, so look() must reflect that switch at once.
        ThemeResolver resolver(notifier, desktop);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString &step = steps[i];
            // "desktop dark" installs the dark pair; any other desktop step installs the light
            // pair.
            if (step.startsWith("desktop "))
                QGuiApplication::setPalette(desktopPalette(step == "desktop dark"));
            else
                awaitTask(notifier.setTheme(appThemeOption::fromId(step)));
            // The message names the step after which the colours differed.
            QVERIFY2(colors(resolver.look()) == *byName.value(palettes[i]), qPrintable("after " + step));
        }
    }
};

QTEST_MAIN(TestThemeNotifier)
#include "test_theme_notifier.moc"
