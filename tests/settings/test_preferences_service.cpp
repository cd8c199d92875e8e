/*
 * Tests a preferences store that keeps its values in an INI file read and written through
 * QSettings. Each case builds its own fixture file, either through QSettings or as raw text, and
 * opens a PreferencesService on it to check the getters. Other cases write through setters, whose
 * returned tasks are finished with awaitTask, then open a second service on the same path to check
 * that values persist and what the file holds. The helpers share m_dir and m_files so that every
 * case gets a separate numbered file. The cases also cover legacy theme keys, malformed stored
 * JSON, cleared keys and writes that throw AppException.
 */
#include "settings/preference_keys.h"
#include "settings/preferences_service.h"

#include "core/app_exception.h"
#include "support/tasks.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace corvane;
using corvane::testing::awaitTask;

namespace {
// Maps an absent optional to an invalid QVariant, so QCOMPARE checks "not set" and a set value the
// same way, including in data-table columns.
QVariant orInvalid(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant orInvalid(const std::optional<bool> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// Compares JSON by its compact dump; ordered_json keeps insertion order, so a change in key order
// shows up as a mismatch.
QString dumped(const nlohmann::ordered_json &json)
{
    return QString::fromStdString(json.dump());
}

// Returns the same values on every call, so a record written earlier can be compared against a
// fresh call after it is read back.
InstalledModel sampleModel()
{
    InstalledModel model;
    model.modelId = QStringLiteral("tiny-chat-q4");
    model.installPath = QStringLiteral("/home/user/.local/share/corvane/models/tiny-chat-q4.gguf");
    model.installedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    model.lastVerifiedAt = QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0, 250), Qt::UTC);
    model.bytes = 734003200;
    model.sha256 = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    return model;
}
} // namespace

class TestPreferencesService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Pre-incremented by freshPath, so the first file is prefs-1.ini and no two cases in one run
    // share a file; all of them live in m_dir.
    int m_files = 0;

    QString freshPath() { return m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_files)); }

    // Writes values the way an earlier run of the application would have left them.
    QString storeWith(const QVariantMap &values)
    {
        const QString path = freshPath();
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        // Flushes to disk before the path is returned; the destructor would also write when the
        // function returns.
        settings.sync();
        return path;
    }

    // Writes the INI text byte for byte, bypassing QSettings, so values stay as plain text such as
    // "yes" or "1" instead of typed values.
    QString storeText(const QByteArray &iniText)
    {
        const QString path = freshPath();
        QFile file(path);
        // An open failure or a short write aborts the whole run, since a partial fixture would
        // make every later check meaningless.
        if (!file.open(QIODevice::WriteOnly) || file.write(iniText) != iniText.size())
            qFatal("cannot write fixture");
        return path;
    }

private slots:
    // Points XDG_CONFIG_HOME at a temporary folder, so a default-constructed service writes there,
    // and checks that the file lands at corvane/corvane.ini under it.
    void defaultStoreLivesInTheUsersConfigFolder()
    {
        QTemporaryDir config;
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        {
            PreferencesService preferences;
            awaitTask(preferences.setOnboardingCompleted());
        }
        // Restored before the comparison, so a failing QCOMPARE, which returns early, does not
        // leave the variable pointing at the temporary folder.
        qputenv("XDG_CONFIG_HOME", saved);
        QSettings written(config.filePath(QStringLiteral("corvane/corvane.ini")), QSettings::IniFormat);
        QCOMPARE(written.value(prefkeys::onboardingCompleted).toString(), QStringLiteral("true"));
    }

    // Defaults with no file: the context overlay is the only boolean that starts on, the telemetry
    // queue starts as an empty JSON array and shortcuts start as an empty object.
    void freshInstallation()
    {
        PreferencesService preferences(freshPath());
        QCOMPARE(orInvalid(preferences.getThemeOption()), QVariant());
        QCOMPARE(preferences.hasCompletedOnboarding(), false);
        QCOMPARE(preferences.isLaunchAtStartupEnabled(), false);
        QCOMPARE(preferences.isContextOverlayEnabled(), true);
        QCOMPARE(orInvalid(preferences.getTelemetryConsent()), QVariant());
        QCOMPARE(preferences.isTelemetryConsentGranted(), false);
        QCOMPARE(preferences.getTelemetryQueue(), QStringLiteral("[]"));
        QCOMPARE(orInvalid(preferences.getTelemetryQueueOwner()), QVariant());
        QVERIFY(!preferences.getInstalledModel());
        QCOMPARE(dumped(preferences.getCustomShortcuts()), QStringLiteral("{}"));
    }

    // Legacy theme_mode and theme_family map onto one option: dark or light with no family or with
    // the minimal family gains the _minimal suffix, any other family gives the bare mode, auto
    // becomes system, and a family alone gives nothing. A stored theme_option wins unchanged, even
    // an unknown value such as sepia.
    void themeOption_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("dark, no family") << QVariantMap{{"theme_mode", "dark"}} << QVariant("dark_minimal");
        QTest::newRow("dark, minimal family")
            << QVariantMap{{"theme_mode", "dark"}, {"theme_family", "minimal"}} << QVariant("dark_minimal");
        QTest::newRow("dark, other family")
            << QVariantMap{{"theme_mode", "dark"}, {"theme_family", "classic"}} << QVariant("dark");
        QTest::newRow("light, no family") << QVariantMap{{"theme_mode", "light"}} << QVariant("light_minimal");
        QTest::newRow("light, other family")
            << QVariantMap{{"theme_mode", "light"}, {"theme_family", "classic"}} << QVariant("light");
        QTest::newRow("auto mode") << QVariantMap{{"theme_mode", "auto"}} << QVariant("system");
        QTest::newRow("family alone is no legacy theme") << QVariantMap{{"theme_family", "classic"}} << QVariant();
        QTest::newRow("stored option wins")
            << QVariantMap{{"theme_option", "light"}, {"theme_mode", "dark"}, {"theme_family", "minimal"}}
            << QVariant("light");
        QTest::newRow("stored option kept verbatim") << QVariantMap{{"theme_option", "sepia"}} << QVariant("sepia");
    }
    void themeOption()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QVariant, expected);
        const QString path = storeWith(stored);
        PreferencesService preferences(path);
        QCOMPARE(orInvalid(preferences.getThemeOption()), expected);
        // The derived option is not written back: the file holds theme_option only if the fixture
        // put it there.
        QCOMPARE(QSettings(path, QSettings::IniFormat).contains(prefkeys::themeOption),
                 stored.contains(QStringLiteral("theme_option")));
    }

    // A record that is empty, is not JSON, is not an object or lacks fields reads as no installed
    // model.
    void installedModelReading_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("present");
        QTest::newRow("empty") << QString("") << false;
        QTest::newRow("not json") << QString("{\"model_id\": ") << false;
        QTest::newRow("array") << QString("[1, 2]") << false;
        QTest::newRow("missing fields") << QString("{\"model_id\": \"tiny-chat-q4\"}") << false;
        // toStoredText is the exact form the service writes (checked in valuesSurviveReopening),
        // so this row tests the read path against the write format.
        QTest::newRow("valid record") << sampleModel().toStoredText() << true;
    }
    void installedModelReading()
    {
        QFETCH(QString, stored);
        QFETCH(bool, present);
        PreferencesService preferences(storeWith({{prefkeys::installedModel, stored}}));
        const auto model = preferences.getInstalledModel();
        QCOMPARE(model.has_value(), present);
        if (present)
            QVERIFY(*model == sampleModel());
    }

    // Only a JSON object counts as shortcuts; anything else falls back to {}. The last row checks
    // that key order survives the read.
    void customShortcutsReading_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString("") << QString("{}");
        QTest::newRow("not json") << QString("{\"open_palette\": ") << QString("{}");
        QTest::newRow("array") << QString("[\"open_palette\"]") << QString("{}");
        QTest::newRow("text") << QString("\"ctrl+k\"") << QString("{}");
        QTest::newRow("object keeps key order")
            << QString(R"({"open_palette":{"key":"K","modifiers":["control","shift"]},"enhance":{"key":"E"}})")
            << QString(R"({"open_palette":{"key":"K","modifiers":["control","shift"]},"enhance":{"key":"E"}})");
    }
    void customShortcutsReading()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        PreferencesService preferences(storeWith({{prefkeys::customShortcuts, stored}}));
        QCOMPARE(dumped(preferences.getCustomShortcuts()), expected);
    }

    // Booleans as a text editor or an earlier version left them in the file.
    void storedBooleans_data()
    {
        // Only true and false are read as booleans. An unreadable overlay value falls back to its
        // default of true, while an unreadable consent value reads as undecided rather than false.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("onboarding done") << QByteArray("onboarding_completed=true") << "onboarding" << QVariant(true);
        QTest::newRow("onboarding not done")
            << QByteArray("onboarding_completed=false") << "onboarding" << QVariant(false);
        QTest::newRow("launch at startup on") << QByteArray("launch_at_startup=true") << "launch" << QVariant(true);
        QTest::newRow("overlay off") << QByteArray("context_overlay_enabled=false") << "overlay" << QVariant(false);
        QTest::newRow("overlay unreadable reads as absent")
            << QByteArray("context_overlay_enabled=yes") << "overlay" << QVariant(true);
        QTest::newRow("consent refused") << QByteArray("telemetry_consent_granted=false") << "consent" << QVariant(false);
        QTest::newRow("consent granted") << QByteArray("telemetry_consent_granted=true") << "consent" << QVariant(true);
        QTest::newRow("consent unreadable is undecided")
            << QByteArray("telemetry_consent_granted=1") << "consent" << QVariant();
    }
    void storedBooleans()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, getter);
        QFETCH(QVariant, expected);
        // QSettings keeps ungrouped keys under [General], so each line is read as a top-level key.
        PreferencesService preferences(storeText("[General]\n" + line + "\n"));
        // Dispatching by the getter column lets one data table cover getters of different return
        // types, all wrapped in QVariant.
        const QMap<QString, std::function<QVariant()>> getters{
            {"onboarding", [&] { return QVariant(preferences.hasCompletedOnboarding()); }},
            {"launch", [&] { return QVariant(preferences.isLaunchAtStartupEnabled()); }},
            {"overlay", [&] { return QVariant(preferences.isContextOverlayEnabled()); }},
            {"consent", [&] { return orInvalid(preferences.getTelemetryConsent()); }},
        };
        QCOMPARE(getters.value(getter)(), expected);
    }

    // Writes every setting through one service, destroys it, then reads everything through a new
    // service on the same path. The queue's props contain a comma and the shortcuts a non-ASCII
    // key, so the round trip must keep both intact.
    void valuesSurviveReopening()
    {
        const QString path = freshPath();
        const QString queue = QStringLiteral(R"([{"name":"prompt_copied","props":{"a":1,"b":"x, y"}}])");
        const QString owner = QStringLiteral(R"({"instance":"3f1c","heartbeat":"2026-03-01T09:30:00.000Z"})");
        const auto shortcuts = nlohmann::ordered_json::parse(R"({"open_palette":{"key":"K"},"enhance":{"key":"É"}})");
        {
            PreferencesService preferences(path);
            awaitTask(preferences.setThemeOption(QStringLiteral("dark_minimal")));
            awaitTask(preferences.setOnboardingCompleted());
            // This flag has no getter here; it is checked only in the raw file below.
            awaitTask(preferences.setModelPickerCompleted());
            awaitTask(preferences.setInstalledModel(sampleModel()));
            awaitTask(preferences.setLaunchAtStartupEnabled(true));
            awaitTask(preferences.setContextOverlayEnabled(false));
            awaitTask(preferences.setCustomShortcuts(shortcuts));
            awaitTask(preferences.setTelemetryConsentGranted(false));
            awaitTask(preferences.setTelemetryQueue(queue));
            awaitTask(preferences.setTelemetryQueueOwner(owner));
        }
        {
            PreferencesService reopened(path);
            QCOMPARE(orInvalid(reopened.getThemeOption()), QVariant("dark_minimal"));
            QCOMPARE(reopened.hasCompletedOnboarding(), true);
            QVERIFY(reopened.getInstalledModel() == sampleModel());
            QCOMPARE(reopened.isLaunchAtStartupEnabled(), true);
            QCOMPARE(reopened.isContextOverlayEnabled(), false);
            QCOMPARE(dumped(reopened.getCustomShortcuts()), dumped(shortcuts));
            QCOMPARE(orInvalid(reopened.getTelemetryConsent()), QVariant(false));
            QCOMPARE(reopened.getTelemetryQueue(), queue);
            QCOMPARE(orInvalid(reopened.getTelemetryQueueOwner()), QVariant(owner));
        }

        // Booleans are stored as booleans, structured values as compact JSON text.
        QSettings raw(path, QSettings::IniFormat);
        QCOMPARE(raw.value(prefkeys::onboardingCompleted).toString(), QStringLiteral("true"));
        QCOMPARE(raw.value(prefkeys::onboardingModelPickerCompleted).toString(), QStringLiteral("true"));
        QCOMPARE(raw.value(prefkeys::launchAtStartup).toString(), QStringLiteral("true"));
        QCOMPARE(raw.value(prefkeys::contextOverlayEnabled).toString(), QStringLiteral("false"));
        QCOMPARE(raw.value(prefkeys::telemetryConsentGranted).toString(), QStringLiteral("false"));
        // The installed model is stored exactly as its toStoredText form.
        QCOMPARE(raw.value(prefkeys::installedModel).toString(), sampleModel().toStoredText());
        QCOMPARE(raw.value(prefkeys::customShortcuts).toString(),
                 QString::fromUtf8(R"({"open_palette":{"key":"K"},"enhance":{"key":"É"}})"));
    }

    // Six rows, each setting both on and off, so a default cannot pass by chance: the overlay
    // defaults to true, so only "overlay off" proves that a write happened.
    void booleanSettersRoundTrip_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("value");
        for (const char *setting : {"launch", "overlay", "consent"}) {
            for (bool value : {true, false})
                QTest::addRow("%s %s", setting, value ? "on" : "off") << QString(setting) << value;
        }
    }
    void booleanSettersRoundTrip()
    {
        QFETCH(QString, setting);
        QFETCH(bool, value);
        const QString path = freshPath();
        {
            PreferencesService preferences(path);
            if (setting == "launch")
                awaitTask(preferences.setLaunchAtStartupEnabled(value));
            else if (setting == "overlay")
                awaitTask(preferences.setContextOverlayEnabled(value));
            else
                awaitTask(preferences.setTelemetryConsentGranted(value));
        }
        PreferencesService reopened(path);
        if (setting == "launch")
            QCOMPARE(reopened.isLaunchAtStartupEnabled(), value);
        else if (setting == "overlay")
            QCOMPARE(reopened.isContextOverlayEnabled(), value);
        else
            QCOMPARE(orInvalid(reopened.getTelemetryConsent()), QVariant(value));
    }

    // Only the three cleared keys must disappear; launch_at_startup is left untouched and must
    // remain the only key.
    void clearingRemovesTheKeys()
    {
        const QString path = storeWith({{prefkeys::customShortcuts, R"({"enhance":{"key":"E"}})"},
                                        {prefkeys::telemetryQueue, "[{}]"},
                                        {prefkeys::telemetryQueueOwner, "{}"},
                                        {prefkeys::launchAtStartup, true}});
        {
            PreferencesService preferences(path);
            awaitTask(preferences.clearCustomShortcuts());
            awaitTask(preferences.clearTelemetryQueue());
            awaitTask(preferences.clearTelemetryQueueOwner());
        }
        QSettings raw(path, QSettings::IniFormat);
        QCOMPARE(raw.allKeys(), QStringList{prefkeys::launchAtStartup});
        PreferencesService reopened(path);
        // After clearing, reads fall back to the same defaults as a fresh file.
        QCOMPARE(reopened.getTelemetryQueue(), QStringLiteral("[]"));
        QCOMPARE(dumped(reopened.getCustomShortcuts()), QStringLiteral("{}"));
    }

    // A plain file where the store's folder should be makes writes fail. Both a setter and a clear
    // must throw AppException out of awaitTask.
    void failedWriteSurfacesToTheCaller()
    {
        // A regular file where the store's folder should be: the write cannot succeed, even as root.
        const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        PreferencesService preferences(blocker + QStringLiteral("/corvane.ini"));
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(preferences.setLaunchAtStartupEnabled(true)));
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(preferences.clearTelemetryQueue()));

        // Once the folder can be made, writes succeed again.
        QVERIFY(QFile::remove(blocker));
        // The same instance keeps working after failed writes once the folder can be created.
        awaitTask(preferences.setContextOverlayEnabled(false));
        // A separate service on filePath() reads the value back, showing that it reached disk.
        QCOMPARE(PreferencesService(preferences.filePath()).isContextOverlayEnabled(), false);
    }
};

// QTEST_GUILESS_MAIN runs the cases under a QCoreApplication, since none of them creates widgets.
QTEST_GUILESS_MAIN(TestPreferencesService)
#include "test_preferences_service.moc"
