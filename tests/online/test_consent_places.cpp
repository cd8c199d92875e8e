// The usage-data answer has one value in the program: the palette's banner, the Settings row
// and the onboarding page read and answer through it, on a real preferences file, and an answer
// stored by an earlier run is what all three show.

#include "online/online_providers.h"
#include "online/service_addresses.h"
#include "online/telemetry_service.h"
#include "online/update_screens.h"
#include "settings/app_theme.h"
#include "settings/onboarding_notifier.h"
#include "settings/preferences_service.h"
#include "settings/screens/onboarding_screen.h"
#include "settings/screens/screen_pieces.h"
#include "settings/screens/settings_screen.h"
#include "settings/screens/settings_services.h"
#include "settings/settings_providers.h"
#include "settings/telemetry_consent_notifier.h"

#include <QAbstractButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using screen_pieces::ToggleSwitch;

namespace {

// The three places as the shell wires them, over one preferences file. The account service
// address is on loopback and never contacted: nothing uploads within a test.
struct Places {
    // Members are built in declaration order, so preferences exists before settings, online and
    // onboarding take its address.
    explicit Places(const QString &iniPath)
        : preferences(iniPath), settings(&preferences),
          online(&preferences, ServiceAddresses(QUrl(QStringLiteral("http://127.0.0.1:9")), std::nullopt),
                 OnlineProviders::Options{{}, {}, 3600 * 1000}),
          onboarding(&preferences)
    {
        // Online reads the settings' consent provider instead of its own; the checks at the end
        // compare the two by address.
        online.useTelemetryConsent(settings.telemetryConsentProvider());
        services.preferences = &preferences;
        services.settings = &settings;
        // Clearing the queue from Settings goes through online's telemetry service, which
        // refusingInSettingsEmptiesTheQueue checks on disk.
        services.clearTelemetryQueue = [this] { return online.telemetryServiceProvider().clearQueue(); };
        // The banner gets an always-true predicate and no parent, so in these tests only the
        // stored answer decides whether it should show.
        banner = std::make_unique<TelemetryConsentBanner>(online, [] { return true; }, nullptr);
        banner->resize(680, 36);
        settingsScreen = std::make_unique<SettingsScreen>(services, SettingsScreen::Inputs{});
        settingsScreen->resize(680, 420);
        settingsScreen->show();
        // Onboarding is started before its screen is built. The consent page index is looked up
        // from the screen's own steps, so it follows whatever order those steps take.
        onboarding.startOnboarding();
        onboardingScreen = std::make_unique<OnboardingScreen>(services, onboarding, OnboardingScreen::Inputs{});
        onboardingScreen->resize(680, 600);
        onboardingScreen->show();
        consentPage = int(onboardingScreen->steps().indexOf(OnboardingStep::telemetryConsent));
        onboardingScreen->goTo(consentPage, false);
    }

    // Found by object name each time it is needed.
    ToggleSwitch *settingsSwitch() const
    {
        return settingsScreen->findChild<ToggleSwitch *>(QStringLiteral("usageDataSwitch"));
    }
    QWidget *page() const { return onboardingScreen->page(consentPage); }
    ToggleSwitch *onboardingSwitch() const { return page()->findChild<ToggleSwitch *>(QStringLiteral("onboardingUsageSwitch")); }
    QAbstractButton *onboardingContinue() const
    {
        // The Continue button has no object name here, so it is found by its text; null if no
        // button on the page has that text.
        for (auto *button : page()->findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("Continue"))
                return button;
        return nullptr;
    }
    TelemetryService &telemetry() { return online.telemetryServiceProvider(); }

    PreferencesService preferences;
    SettingsProviders settings;
    OnlineProviders online;
    OnboardingNotifier onboarding;
    SettingsServices services;
    std::unique_ptr<TelemetryConsentBanner> banner;
    std::unique_ptr<SettingsScreen> settingsScreen;
    std::unique_ptr<OnboardingScreen> onboardingScreen;
    int consentPage = -1;
};

// Reads the ini file directly with a fresh QSettings. An absent key gives nullopt, and any stored
// text other than "true" counts as refused.
std::optional<bool> storedAnswer(const QString &ini)
{
    const QVariant value = QSettings(ini, QSettings::IniFormat).value(QStringLiteral("telemetry_consent_granted"));
    if (!value.isValid())
        return std::nullopt;
    return value.toString() == QStringLiteral("true");
}

// Lets detached stores finish.
void settle()
{
    // Ten 20 ms waits, about 200 ms in all, with events processed in between so asynchronous
    // stores can reach the file.
    for (int i = 0; i < 10; ++i)
        QTest::qWait(20);
}

} // namespace

class TestConsentPlaces : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyToApplication(AppTheme::lightFor(AppThemeOption::light)); }

    // steps is a semicolon-separated list that the test splits and replays in order; granted is
    // the answer every place must show afterwards.
    void oneAnswerSeenEverywhere_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("granted");
        // Each step answers in one place; after it every place shows the answer.
        QTest::newRow("banner share") << "banner share" << true;
        // For example, "banner share;settings" grants through the banner, then one click on the
        // Settings switch turns it off, so false is expected.
        QTest::newRow("banner not now") << "banner notnow" << false;
        QTest::newRow("banner share, then Settings off") << "banner share;settings" << false;
        QTest::newRow("Settings on") << "settings" << true;
        QTest::newRow("onboarding switch on, Continue") << "onboarding on" << true;
        QTest::newRow("onboarding Continue with the switch off") << "onboarding off" << false;
        // Three answers in a row: true, false, true. Only the last one must remain.
        QTest::newRow("onboarding on, then Settings off, then on") << "onboarding on;settings;settings" << true;
    }

    void oneAnswerSeenEverywhere()
    {
        QFETCH(QString, steps);
        QFETCH(bool, granted);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("corvane.ini"));
        Places places(ini);
        QVERIFY(QTest::qWaitForWindowExposed(places.settingsScreen.get()));
        // A fresh file has no answer yet, so the banner wants to show and the Settings switch
        // starts off but usable.
        QVERIFY(places.banner->shouldShow());
        QVERIFY(!places.settingsSwitch()->isChecked());
        QVERIFY(places.settingsSwitch()->isEnabled());

        // Steps run in order and each is followed by settle, so the next step sees the stored
        // result of the one before.
        for (const QString &step : steps.split(QLatin1Char(';'))) {
            if (step == QStringLiteral("banner share"))
                QTest::mouseClick(places.banner->findChild<QAbstractButton *>(QStringLiteral("consentShare")), Qt::LeftButton);
            else if (step == QStringLiteral("banner notnow"))
                QTest::mouseClick(places.banner->findChild<QAbstractButton *>(QStringLiteral("consentNotNow")), Qt::LeftButton);
            else if (step == QStringLiteral("settings"))
                QTest::mouseClick(places.settingsSwitch(), Qt::LeftButton);
            else if (step.startsWith(QStringLiteral("onboarding"))) {
                // The onboarding page is brought back before each onboarding step, because an
                // earlier Continue may have moved past it.
                places.onboardingScreen->goTo(places.consentPage, false);
                QTRY_VERIFY(places.page()->isVisible());
                // The switch is clicked only when its state differs from the wanted one.
                // "onboarding off" does not end in " on", so an unchecked switch is left as it is
                // and Continue sends false.
                if (places.onboardingSwitch()->isChecked() != step.endsWith(QStringLiteral(" on")))
                    QTest::mouseClick(places.onboardingSwitch(), Qt::LeftButton);
                QTest::mouseClick(places.onboardingContinue(), Qt::LeftButton);
            }
            settle();
        }

        // All places are checked against the same value: the provider, the Settings switch, the
        // banner and the stored key.
        QCOMPARE(places.settings.telemetryConsentProvider().get(), std::optional<bool>(granted));
        QCOMPARE(&places.online.telemetryConsentProvider(), &places.settings.telemetryConsentProvider());
        QCOMPARE(places.settingsSwitch()->isChecked(), granted);
        QVERIFY2(!places.banner->shouldShow(), "an answer given anywhere hides the banner for good");
        QVERIFY(!places.banner->isVisible());
        QCOMPARE(storedAnswer(ini), std::optional<bool>(granted));
        // Telemetry obeys the same answer.
        places.telemetry().track(QStringLiteral("prompt_copied"));
        // track queues an event only when consent is granted, so the queue holds 1 event or none.
        QCOMPARE(places.telemetry().queue().size(), granted ? 1 : 0);
    }

    void refusingInSettingsEmptiesTheQueue()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("corvane.ini"));
        Places places(ini);
        QTest::mouseClick(places.banner->findChild<QAbstractButton *>(QStringLiteral("consentShare")), Qt::LeftButton);
        settle();
        places.telemetry().track(QStringLiteral("prompt_created"));
        places.telemetry().track(QStringLiteral("prompt_copied"));
        QCOMPARE(places.telemetry().queue().size(), 2);
        // The queue is also written to the ini file under telemetry_queue. Polled because the
        // write is asynchronous.
        QTRY_VERIFY(QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("telemetry_queue")));
        QTest::mouseClick(places.settingsSwitch(), Qt::LeftButton);
        settle();
        // Turning the switch off after granting empties the queue in memory, then the stored copy
        // is removed as well.
        QVERIFY(places.telemetry().queue().isEmpty());
        QTRY_VERIFY(!QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("telemetry_queue")));
    }

    void anEarlierAnswerIsKept_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::newRow("granted") << QByteArray("telemetry_consent_granted=true\n") << std::optional<bool>(true);
        QTest::newRow("refused") << QByteArray("telemetry_consent_granted=false\n") << std::optional<bool>(false);
        // An empty entry leaves the file with only its section header, so no answer has ever been
        // stored.
        QTest::newRow("never asked") << QByteArray() << std::optional<bool>();
    }

    void anEarlierAnswerIsKept()
    {
        QFETCH(QByteArray, stored);
        QFETCH(std::optional<bool>, answer);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("corvane.ini"));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Unsectioned QSettings keys live under [General], so the stored line is read as the
        // top-level consent key.
        file.write("[General]\n" + stored);
        file.close();
        Places places(ini);
        QVERIFY(QTest::qWaitForWindowExposed(places.settingsScreen.get()));
        QCOMPARE(places.settings.telemetryConsentProvider().get(), answer);
        QCOMPARE(places.settingsSwitch()->isChecked(), answer.value_or(false));
        // The banner wants to show only when no answer has been stored, whichever way it went.
        QCOMPARE(places.banner->shouldShow(), !answer.has_value());
        // The onboarding switch starts off whatever was answered before.
        QVERIFY(!places.onboardingSwitch()->isChecked());
        // A stored refusal or no answer at all both keep the queue empty; only a stored grant lets
        // the event in.
        places.telemetry().track(QStringLiteral("prompt_copied"));
        QCOMPARE(places.telemetry().queue().size(), answer.value_or(false) ? 1 : 0);
        // Starting up must not rewrite the stored answer, nor create one when none existed.
        QCOMPARE(storedAnswer(ini), answer);
    }
};

QTEST_MAIN(TestConsentPlaces)
#include "test_consent_places.moc"
