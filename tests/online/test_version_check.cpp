/*
 * Drives the version check end to end against a local fake service. One data-driven table checks
 * the version comparison in both directions. Another feeds raw manifest bodies through
 * VersionService::checkVersion, and outcome reduces each result to one line of text: an error, a
 * required update, a banner or up to date. Further slots cover transport failures, a check with
 * the release address off, shown-events queued once per version, the manual check's toasts, and
 * the banner and required-screen widgets. The fake service is created once in initTestCase and
 * shared by all slots, so slots that rely on its settings reconfigure or reset it first, and any
 * slot that sets a delay puts it back to zero before returning.
 */
#include "online_fake.h"

#include "dialogs/toast.h"
#include "online/online_providers.h"
#include "online/telemetry_service.h"
#include "online/update_screens.h"
#include "online/version_service.h"
#include "settings/preferences_service.h"

#include "support/tasks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QLabel>
#include <QTcpServer>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

namespace {
// Path on the fake service that the manifest is requested from; serviceOff also counts the
// requests made to it.
const QString manifestPath = QStringLiteral("/releases/version.json");

// Builds a manifest with the three fields every table row starts from; rows then remove or retype
// single keys to reach each parser case.
QJsonObject manifest(const char *latest, const char *minimum, const char *page = "https://corvane.test/download")
{
    return QJsonObject{{QStringLiteral("latestVersion"), QLatin1String(latest)},
                       {QStringLiteral("minimumVersion"), QLatin1String(minimum)},
                       {QStringLiteral("downloadPageUrl"), QLatin1String(page)}};
}

// Serialises a manifest compactly so it can be served as a raw body; rows that need invalid JSON
// pass a literal string instead.
QString text(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// What a check and its application came to.
QString outcome(const VersionCheckResult &result, OnlineProviders &online)
{
    // An error result is reported as is, without touching the providers, so rows that expect an
    // error never change the banner or required state.
    if (const auto *error = std::get_if<VersionCheckError>(&result))
        return QStringLiteral("error: ") + error->message;
    // applyVersionInfo returns whether an update is required. The required state is read first, so
    // a required update wins over the banner in the text.
    const bool required = awaitTask(online.applyVersionInfo(std::get<VersionCheckSuccess>(result).info));
    if (required) {
        const UpdateRequiredState &state = online.updateRequiredProvider().get();
        // With running version 1.4.0 and minimum 1.5.0, this yields "required 1.4.0 < 1.5.0 at"
        // followed by the page URL.
        return QStringLiteral("required %1 < %2 at %3").arg(state.currentVersion, state.minimumVersion, state.downloadPageUrl);
    }
    const UpdateAvailableState &banner = online.updateAvailableProvider().get();
    // Only a visible banner counts; otherwise the manifest was not newer than the running version.
    if (banner.visible)
        return QStringLiteral("banner %1 at %2").arg(banner.latestVersion, banner.downloadPageUrl);
    return QStringLiteral("up to date");
}

// The queued events' names (and their properties), in order.
QStringList queued(TelemetryService &telemetry)
{
    QStringList names;
    // Each queued record holds a name and a properties object; dump gives the properties as
    // compact JSON, which the expected strings match character for character.
    for (const auto &record : telemetry.queue())
        names.append(QString::fromStdString(record["name"].get<std::string>() + " " + record["properties"].dump()));
    return names;
}
} // namespace

class TestVersionCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void compareVersions_data();
    void compareVersions();
    void manifestTable_data();
    void manifestTable();
    void transportFailures();
    void serviceOff();
    void shownEventsOncePerVersion();
    void manualCheckToasts();
    void bannerAndRequiredScreen();

private:
    // Created once in initTestCase, with its files under m_root's path.
    std::unique_ptr<FakeService> m_service;
    QTemporaryDir m_root;
};

void TestVersionCheck::initTestCase()
{
    m_service = std::make_unique<FakeService>(m_root.path());
    // Every later slot needs the service running, so the run stops here if it failed to start.
    QVERIFY(m_service->isRunning());
}

void TestVersionCheck::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    // Components compare as numbers, so 9 sorts below 10 even though the text "9" sorts after "1".
    QTest::newRow("patch as number") << "1.0.9" << "1.0.10" << -1;
    // A leading v is dropped and missing components count as zero, so v1.2 equals 1.2.0; the
    // capital V row below checks the same for V.
    QTest::newRow("leading v, padded") << "v1.2" << "1.2.0" << 0;
    // Build metadata after + plays no part in the order.
    QTest::newRow("build metadata") << "1.2.3+45" << "1.2.3" << 0;
    // A pre-release sorts below its release. Identifiers compare numerically when both are
    // numbers, a numeric identifier sorts below a word, and when the shared identifiers agree, the
    // shorter list sorts first.
    QTest::newRow("pre-release older") << "1.2.3-beta" << "1.2.3" << -1;
    QTest::newRow("numeric identifiers") << "1.2.3-beta.2" << "1.2.3-beta.10" << -1;
    QTest::newRow("number below word") << "1.2.3-1" << "1.2.3-alpha" << -1;
    QTest::newRow("fewer identifiers older") << "1.2.3-beta" << "1.2.3-beta.1" << -1;
    // Only three core components take part, and a component that is not a number reads as zero.
    QTest::newRow("fourth component ignored") << "1.2.3.9" << "1.2.3" << 0;
    QTest::newRow("non-number is zero") << "1.x.3" << "1.0.3" << 0;
    QTest::newRow("major decides") << "2.0.0" << "1.99.99" << 1;
    QTest::newRow("capital V") << "V3.0.0" << "3.0.0" << 0;
    // A component far too large for a machine integer must still compare as the larger one.
    QTest::newRow("huge component") << "1.99999999999999999999999.0" << "1.2.0" << 1;
    // A dash inside a pre-release stays part of the identifier, so rc-1 and rc-2 compare as words.
    QTest::newRow("dash in pre-release") << "1.0.0-rc-1" << "1.0.0-rc-2" << -1;
}

void TestVersionCheck::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    // Both directions are checked and only the sign is compared, so any magnitude is allowed but
    // the result must flip. For example, a forward result of 7 maps to 1, and the backward result
    // must then map to -1.
    const int forward = VersionService::compareVersions(a, b);
    const int backward = VersionService::compareVersions(b, a);
    QCOMPARE((forward > 0) - (forward < 0), sign);
    QCOMPARE((backward > 0) - (backward < 0), -sign);
}

void TestVersionCheck::manifestTable_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("expected");
    // Every row runs as 1.4.0 unless it names another running version.
    const QString current = QStringLiteral("1.4.0");
    QTest::newRow("same version") << text(manifest("1.4.0", "1.0.0")) << current << "up to date";
    QTest::newRow("older latest") << text(manifest("1.3.9", "1.0.0")) << current << "up to date";
    QTest::newRow("newer latest") << text(manifest("1.5.0", "1.0.0")) << current
                                  << "banner 1.5.0 at https://corvane.test/download";
    QTest::newRow("required") << text(manifest("2.0.0", "1.5.0")) << current
                              << "required 1.4.0 < 1.5.0 at https://corvane.test/download";
    // A minimum equal to the running version does not require an update; the running version must
    // be strictly below it.
    QTest::newRow("minimum equal to current") << text(manifest("1.4.0", "1.4.0")) << current << "up to date";
    // 1.4.0-beta.3 compares below 1.4.0, so a minimum of 1.4.0 makes this pre-release build
    // required.
    QTest::newRow("pre-release below its release is required")
        << text(manifest("1.4.0", "1.4.0")) << "1.4.0-beta.3" << "required 1.4.0-beta.3 < 1.4.0 at https://corvane.test/download";
    // Without downloadPageUrl, releaseNotesUrl is used as the page. The next row shows that an
    // explicit null download page falls back the same way.
    QJsonObject notesOnly = manifest("1.5.0", "1.0.0");
    notesOnly.remove(QStringLiteral("downloadPageUrl"));
    notesOnly[QStringLiteral("releaseNotesUrl")] = QStringLiteral("https://corvane.test/notes");
    QTest::newRow("release notes only") << text(notesOnly) << current << "banner 1.5.0 at https://corvane.test/notes";
    QJsonObject nullPage = notesOnly;
    nullPage[QStringLiteral("downloadPageUrl")] = QJsonValue::Null;
    QTest::newRow("null download page falls back") << text(nullPage) << current
                                                   << "banner 1.5.0 at https://corvane.test/notes";
    QJsonObject noMinimum = manifest("1.5.0", "1.0.0");
    noMinimum.remove(QStringLiteral("minimumVersion"));
    // minimumVersion is mandatory even when the latest version alone would give a banner.
    QTest::newRow("missing minimum") << text(noMinimum) << current << "error: Missing required fields in manifest";
    QJsonObject noPage = manifest("1.5.0", "1.0.0");
    noPage.remove(QStringLiteral("downloadPageUrl"));
    // With neither page URL present, the manifest counts as missing required fields.
    QTest::newRow("no page at all") << text(noPage) << current << "error: Missing required fields in manifest";
    // Field types are checked, and the message names the offending key by its dotted path.
    QJsonObject numeric = manifest("1.5.0", "1.0.0");
    numeric[QStringLiteral("latestVersion")] = 2;
    QTest::newRow("number for a version") << text(numeric) << current
                                          << "error: Malformed response: \"latestVersion\" is not a string";
    QJsonObject downloads = manifest("1.5.0", "1.0.0");
    downloads[QStringLiteral("downloads")] = QJsonObject{{QStringLiteral("windows"), 3}};
    QTest::newRow("download entry of the wrong type")
        << text(downloads) << current << "error: Malformed response: \"downloads.windows\" is not a string";
    QJsonObject extra = manifest("1.5.0", "1.0.0");
    // A null download entry and unknown extra keys are accepted, unlike the numeric entry in the
    // previous row.
    extra[QStringLiteral("downloads")] = QJsonObject{{QStringLiteral("windows"), QStringLiteral("https://x/y.exe")},
                                                     {QStringLiteral("macos"), QJsonValue::Null}};
    extra[QStringLiteral("notes")] = QJsonArray{1, 2};
    QTest::newRow("other keys ignored") << text(extra) << current << "banner 1.5.0 at https://corvane.test/download";
    // Expected texts ending in ": " fix only the prefix, because the parser's detail text is not
    // pinned.
    QTest::newRow("not JSON") << "{\"latestVersion\": \"1.5" << current << "error: Malformed response: ";
    QTest::newRow("an array") << "[1, 2]" << current << "error: Malformed response: not a JSON object";
    QTest::newRow("empty body") << "" << current << "error: Malformed response: ";
    QJsonObject huge = manifest("1.5.0", "1.0.0");
    // 70 × 1024 = 71680 characters of padding pushes the body past the 65536-byte limit named in
    // the error.
    huge[QStringLiteral("padding")] = QString(70 * 1024, QLatin1Char('x'));
    QTest::newRow("oversized") << text(huge) << current << "error: Malformed response: manifest larger than 65536 bytes";
}

void TestVersionCheck::manifestTable()
{
    QFETCH(QString, body);
    QFETCH(QString, running);
    QFETCH(QString, expected);
    // Each row sets the raw body the fake serves, with status 200, so only the body decides the
    // outcome.
    configureOnline(*m_service, {{QStringLiteral("manifest_raw"), body}, {QStringLiteral("manifest_status"), 200}});
    OnlineProviders::Options options;
    options.runningVersion = running;
    // No preferences are passed. The check goes straight through VersionService so its result can
    // be inspected before outcome applies it to these providers.
    OnlineProviders online(nullptr, ServiceAddresses({}, m_service->url(manifestPath)), options);
    const VersionCheckResult result = awaitTask(VersionService::checkVersion(m_service->url(manifestPath)));
    const QString got = outcome(result, online);
    // Prefix match for rows whose detail text varies, exact match otherwise.
    if (expected.endsWith(QLatin1String(": ")))
        QVERIFY2(got.startsWith(expected), qPrintable(got));
    else
        QCOMPARE(got, expected);
}

void TestVersionCheck::transportFailures()
{
    // Providers with default addresses are enough here, since error results never reach
    // applyVersionInfo.
    OnlineProviders online(nullptr, {});
    // A 503 status with a null body must give an error that carries the status code.
    configureOnline(*m_service, {{QStringLiteral("manifest_raw"), QJsonValue::Null},
                                 {QStringLiteral("manifest_status"), 503}});
    QCOMPARE(outcome(awaitTask(VersionService::checkVersion(m_service->url(manifestPath))), online),
             QStringLiteral("error: Server returned 503"));

    // A 3000 ms server delay against the 300 ms timeout passed as checkVersion's second argument
    // gives a timeout error. The delay is cleared afterwards so later slots are not slowed.
    configureOnline(*m_service, {{QStringLiteral("manifest_status"), 200}, {QStringLiteral("delay_ms"), 3000}});
    const QString slow = outcome(awaitTask(VersionService::checkVersion(m_service->url(manifestPath), 300)), online);
    QVERIFY2(slow.startsWith(QLatin1String("error: Request timed out: ")), qPrintable(slow));
    configureOnline(*m_service, {{QStringLiteral("delay_ms"), 0}});

    // A port nobody listens on any more.
    QTcpServer closed;
    // Listening and then closing yields a local port that is free, so connecting to it is refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/releases/version.json").arg(port));
    const QString unreachable = outcome(awaitTask(VersionService::checkVersion(refused)), online);
    QVERIFY2(unreachable.startsWith(QLatin1String("error: Network unreachable: ")), qPrintable(unreachable));
}

void TestVersionCheck::serviceOff()
{
    // Reset so the request count below only sees this slot's traffic.
    m_service->reset();
    // With addresses loaded from an empty string, the check must fail without sending any request
    // to the manifest path.
    OnlineProviders online(nullptr, ServiceAddresses::load(QString()));
    QVERIFY(!online.addresses().isReleaseCheckOn());
    const VersionCheckResult result = awaitTask(online.checkVersion());
    QVERIFY(std::holds_alternative<VersionCheckError>(result));
    QCOMPARE(requestsFor(*m_service, manifestPath).size(), 0);
}

void TestVersionCheck::shownEventsOncePerVersion()
{
    m_service->reset();
    QTemporaryDir home;
    // Preferences live in a temporary home with consent granted, so shown-events are queued and
    // persisted.
    PreferencesService preferences(home.filePath(QStringLiteral("corvane.ini")));
    awaitTask(preferences.setTelemetryConsentGranted(true));
    OnlineProviders::Options options;
    options.runningVersion = QStringLiteral("1.0.9");
    OnlineProviders online(&preferences, ServiceAddresses(m_service->url(QString()), m_service->url(manifestPath)),
                           options);
    TelemetryService &telemetry = online.telemetryServiceProvider();

    // Applying the same newer version twice queues a single banner event. A different newer
    // version, 1.1.0, queues a second one.
    QVERIFY(!awaitTask(online.applyVersionInfo({QStringLiteral("1.0.10"), QStringLiteral("1.0.0"), QStringLiteral("https://a")})));
    QVERIFY(!awaitTask(online.applyVersionInfo({QStringLiteral("1.0.10"), QStringLiteral("1.0.0"), QStringLiteral("https://a")})));
    QVERIFY(!awaitTask(online.applyVersionInfo({QStringLiteral("1.1.0"), QStringLiteral("1.0.0"), QStringLiteral("https://b")})));
    // An older manifest later (a stale cache) never takes the banner down.
    QVERIFY(!awaitTask(online.applyVersionInfo({QStringLiteral("1.0.9"), QStringLiteral("1.0.0"), QStringLiteral("https://c")})));
    QVERIFY(online.updateAvailableProvider().get().visible);
    // 2.0.0 with minimum 1.1.0 makes the 1.0.9 build required; applying it again adds no second
    // required-shown event.
    QVERIFY(awaitTask(online.applyVersionInfo({QStringLiteral("2.0.0"), QStringLiteral("1.1.0"), QStringLiteral("https://d")})));
    QVERIFY(awaitTask(online.applyVersionInfo({QStringLiteral("2.0.0"), QStringLiteral("1.1.0"), QStringLiteral("https://d")})));
    // Each event carries the current version and the version that triggered it, in the order the
    // calls were made.
    QCOMPARE(queued(telemetry),
             (QStringList{
                 R"(update_banner_shown {"current_version":"1.0.9","latest_version":"1.0.10"})",
                 R"(update_banner_shown {"current_version":"1.0.9","latest_version":"1.1.0"})",
                 R"(update_required_shown {"current_version":"1.0.9","minimum_version":"1.1.0"})",
             }));
    // The shown events were on disk before the check went on.
    QVERIFY(preferences.getTelemetryQueue().contains(QLatin1String("update_required_shown")));
}

void TestVersionCheck::manualCheckToasts()
{
    QWidget window;
    window.resize(680, 420);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Any earlier toast is dismissed first, so an empty result means this check showed none.
    auto toast = [&](OnlineProviders &online) {
        Toast::dismiss();
        awaitTask(online.checkForUpdatesWithFeedback(&window));
        const auto shown = Toast::current();
        return shown ? shown->message : QString();
    };
    OnlineProviders::Options options;
    options.runningVersion = QStringLiteral("1.4.0");
    OnlineProviders online(nullptr, ServiceAddresses({}, m_service->url(manifestPath)), options);

    configureOnline(*m_service, {{QStringLiteral("manifest_raw"), text(manifest("1.4.0", "1.0.0"))}});
    // 1.4.0 equals the running version, so the toast names the current version.
    QCOMPARE(toast(online), QStringLiteral("You are on the latest version (1.4.0)"));
    configureOnline(*m_service, {{QStringLiteral("manifest_raw"), text(manifest("1.6.0", "1.0.0"))}});
    // 1.6.0 is newer than 1.4.0, so the toast names the new version.
    QCOMPARE(toast(online), QStringLiteral("Update available: 1.6.0"));
    // Asked again, the banner stays and the toast repeats.
    QCOMPARE(toast(online), QStringLiteral("Update available: 1.6.0"));
    configureOnline(*m_service, {{QStringLiteral("manifest_raw"), QStringLiteral("not json")}});
    // A body that fails to parse gives a generic message rather than the parser's detail.
    QCOMPARE(toast(online), QStringLiteral("Unable to check for updates right now"));

    // With default addresses the release check is off, and the toast is the fixed off text.
    OnlineProviders off(nullptr, {});
    QCOMPARE(toast(off), ServiceAddresses::releaseCheckOffText());

    // The screen went away before the answer: nothing is shown.
    configureOnline(*m_service, {{QStringLiteral("manifest_raw"), text(manifest("1.4.0", "1.0.0"))},
                                 {QStringLiteral("delay_ms"), 500}});
    Toast::dismiss();
    // watch starts the check without waiting on it. Hiding the window during the 500 ms delay must
    // suppress the toast when the answer arrives.
    auto running = watch(online.checkForUpdatesWithFeedback(&window));
    window.hide();
    WAIT_DONE(running, 10000);
    QVERIFY(!Toast::current());
    configureOnline(*m_service, {{QStringLiteral("delay_ms"), 0}});
}

void TestVersionCheck::bannerAndRequiredScreen()
{
    QTemporaryDir home;
    PreferencesService preferences(home.filePath(QStringLiteral("corvane.ini")));
    awaitTask(preferences.setTelemetryConsentGranted(true));
    QList<QUrl> opened;
    OnlineProviders::Options options;
    options.runningVersion = QStringLiteral("1.0.0");
    // Records URLs instead of opening them and reports success, so clicks can be checked without a
    // desktop.
    options.openUrl = [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    };
    OnlineProviders online(&preferences, ServiceAddresses(m_service->url(QString()), m_service->url(manifestPath)),
                           options);

    QWidget window;
    window.resize(680, 420);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    // The banner is found as a child of the returned column and stays hidden until a newer version
    // is applied.
    QWidget *banners = makePaletteBanners(online, [] { return true; }, nullptr, &window);
    column->addWidget(banners);
    column->addStretch(1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *banner = banners->findChild<UpdateAvailableBanner *>();
    QVERIFY(banner);
    QVERIFY(!banner->isVisible());

    // 1.2.0 is newer than 1.0.0, and the minimum 0.9.0 is below it, so this shows the banner
    // without requiring an update.
    awaitTask(online.applyVersionInfo({QStringLiteral("1.2.0"), QStringLiteral("0.9.0"),
                                       QStringLiteral("https://corvane.test/get")}));
    // Polled rather than checked once, letting the banner's visibility update through the event
    // loop.
    QTRY_VERIFY(banner->isVisible());
    QTest::mouseClick(banner, Qt::LeftButton, {}, banner->rect().center());
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://corvane.test/get"))});
    QCOMPARE(queued(online.telemetryServiceProvider()).last(),
             QStringLiteral(R"(update_banner_clicked {"current_version":"1.0.0","latest_version":"1.2.0"})"));

    // A download page that is not a web page is never handed to the desktop.
    QVERIFY(!online.openDownloadPage(QStringLiteral("file:///etc/passwd")));
    // Neither rejected URL reaches openUrl, so the list still holds only the banner click.
    QVERIFY(!online.openDownloadPage(QStringLiteral("javascript:alert(1)")));
    QCOMPARE(opened.size(), 1);

    awaitTask(online.applyVersionInfo({QStringLiteral("2.0.0"), QStringLiteral("1.5.0"),
                                       QStringLiteral("https://corvane.test/required")}));
    // The modal reads the required state the providers now hold: current 1.0.0, minimum 1.5.0.
    UpdateRequiredModal screen(online);
    screen.resize(680, 420);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // Focus must start on the download button, so a Return press activates it.
    QTRY_VERIFY(screen.downloadButton()->hasFocus());
    // Escape must not close the required screen.
    QTest::keyClick(&screen, Qt::Key_Escape);
    QVERIFY(screen.isVisible());
    QTest::keyClick(screen.downloadButton(), Qt::Key_Return);
    QCOMPARE(opened.last(), QUrl(QStringLiteral("https://corvane.test/required")));
    QCOMPARE(queued(online.telemetryServiceProvider()).last(),
             QStringLiteral(R"(update_required_clicked {"current_version":"1.0.0","minimum_version":"1.5.0"})"));
    // Collects non-empty label texts in the order findChildren returns them, and that order is
    // pinned exactly below.
    const QStringList texts = [&] {
        QStringList list;
        for (QLabel *label : screen.findChildren<QLabel *>())
            if (!label->text().isEmpty())
                list.append(label->text());
        return list;
    }();
    QCOMPARE(texts, (QStringList{QStringLiteral("A new version is required"), QStringLiteral("Your version: 1.0.0"),
                                 QStringLiteral("Minimum required: 1.5.0"),
                                 QStringLiteral("The app cannot be used until you update")}));
}

QTEST_MAIN(TestVersionCheck)
#include "test_version_check.moc"
