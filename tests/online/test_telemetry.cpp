#include "online_fake.h"

#include "core/build_info.h"
#include "online/api_client.h"
#include "online/telemetry_catalogue.h"
#include "online/telemetry_service.h"
#include "settings/preferences_service.h"
#include "settings/telemetry_consent_notifier.h"

#include "support/tasks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

namespace {
const QString telemetryPath = QStringLiteral("/api/telemetry");

// A clock the test moves by hand; every instance of one test shares it.
struct ManualClock {
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 12, 345), Qt::UTC);
    std::function<QDateTime()> source()
    {
        return [this] { return now; };
    }
};

QStringList names(const QList<nlohmann::ordered_json> &records)
{
    QStringList list;
    for (const auto &record : records)
        list.append(QString::fromStdString(record["name"].get<std::string>()));
    return list;
}

QStringList storedNames(const QString &iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    return names(telemetry::decodeQueue(ini.value(QStringLiteral("telemetry_queue")).toString().toUtf8()));
}

// The events of every upload the service received, in order, with the batch sizes.
QList<int> batchSizes(const FakeService &service)
{
    QList<int> sizes;
    for (const QJsonValue &request : requestsFor(service, telemetryPath))
        sizes.append(request[QStringLiteral("body")][QStringLiteral("events")].toArray().size());
    return sizes;
}
} // namespace

class TestTelemetry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void nothingWithoutConsent();
    void stampedRecords();
    void queueBound();
    void batchesAndStatuses();
    void backoff();
    void restartKeepsQueue();
    void secondInstanceTakesOver();
    void consentOffClearsQueue();
    void deferredStart_data();
    void deferredStart();

private:
    TelemetryService::Options manual()
    {
        TelemetryService::Options options;
        options.tickMs = 24 * 3600 * 1000; // ticks come from the test
        options.now = m_clock.source();
        return options;
    }
    QUrl endpoint() const { return m_service->url(telemetryPath); }

    std::unique_ptr<FakeService> m_service;
    QTemporaryDir m_root;
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_ini;
    ManualClock m_clock;
    ApiClient m_client;
};

void TestTelemetry::initTestCase()
{
    m_service = std::make_unique<FakeService>(m_root.path());
    QVERIFY(m_service->isRunning());
}

void TestTelemetry::init()
{
    m_service->reset();
    m_home = std::make_unique<QTemporaryDir>();
    m_ini = m_home->filePath(QStringLiteral("corvane.ini"));
    m_clock = {};
}

void TestTelemetry::nothingWithoutConsent()
{
    PreferencesService preferences(m_ini);
    {
        TelemetryService undecided(&preferences, &m_client, endpoint(), manual());
        undecided.track(QStringLiteral("prompt_copied"));
        QVERIFY(undecided.queue().isEmpty());
    }
    awaitTask(preferences.setTelemetryConsentGranted(false));
    TelemetryService refused(&preferences, &m_client, endpoint(), manual());
    refused.track(QStringLiteral("prompt_copied"));
    QVERIFY(refused.queue().isEmpty());
    awaitTask(refused.flush());
    QCOMPARE(preferences.getTelemetryQueue(), QStringLiteral("[]"));

    // Consent given but the account service off: nothing is kept for sending either.
    awaitTask(preferences.setTelemetryConsentGranted(true));
    TelemetryService off(&preferences, &m_client, QUrl(), manual());
    off.track(QStringLiteral("prompt_copied"));
    QVERIFY(off.queue().isEmpty());
    QVERIFY(requestsFor(*m_service, telemetryPath).isEmpty());
}

void TestTelemetry::stampedRecords()
{
    PreferencesService preferences(m_ini);
    awaitTask(preferences.setTelemetryConsentGranted(true));
    TelemetryService telemetry(&preferences, &m_client, endpoint(), manual());
    telemetry.track(QStringLiteral("enhance_failed"), {{QStringLiteral("elapsed_ms"), 1200},
                                                       {QStringLiteral("category"), QStringLiteral("timeout")},
                                                       {QStringLiteral("model_id"), QStringLiteral("m")},
                                                       {QStringLiteral("not_in_catalogue"), 1}});
    telemetry.track(QStringLiteral("feedback_dismissed"), {{QStringLiteral("surface"), QStringLiteral("tray")},
                                                           {QStringLiteral("had_draft"), QVariant()}});
    telemetry.track(QStringLiteral("model_download_progress"), {{QStringLiteral("model_id"), QStringLiteral("m")}});
    telemetry.track(QStringLiteral("made_up_event"));
    const auto queue = telemetry.queue();
    QCOMPARE(queue.size(), 2);
    // Keys in the record's order, properties in the catalogue's, absent values left out.
    QCOMPARE(QString::fromStdString(queue[0].dump()),
             QStringLiteral(R"({"name":"enhance_failed","timestamp":"2026-03-01T09:30:12.345Z","sessionId":"%1",)"
                            R"("appVersion":"%2","platform":"%3","properties":{"model_id":"m","category":"timeout",)"
                            R"("elapsed_ms":1200}})")
                 .arg(telemetry.sessionId(), QLatin1String(build::version), QLatin1String(build::platform)));
    QCOMPARE(QString::fromStdString(queue[1]["properties"].dump()), QStringLiteral(R"({"surface":"tray"})"));
    QCOMPARE(storedNames(m_ini), (QStringList{QStringLiteral("enhance_failed"), QStringLiteral("feedback_dismissed")}));

    awaitTask(telemetry.flush());
    const QJsonArray uploads = requestsFor(*m_service, telemetryPath);
    QCOMPARE(uploads.size(), 1);
    const QJsonObject upload = uploads[0].toObject();
    QCOMPARE(upload[QStringLiteral("content_type")].toString(), QStringLiteral("application/json"));
    QCOMPARE(upload[QStringLiteral("x_app_version")].toString(), QLatin1String(build::version));
    QCOMPARE(upload[QStringLiteral("x_platform")].toString(), QLatin1String(build::platform));
    QCOMPARE(upload[QStringLiteral("body")][QStringLiteral("sessionId")].toString(), telemetry.sessionId());
    QVERIFY(telemetry.queue().isEmpty());
    QCOMPARE(storedNames(m_ini), QStringList());
}

void TestTelemetry::queueBound()
{
    PreferencesService preferences(m_ini);
    awaitTask(preferences.setTelemetryConsentGranted(true));
    TelemetryService telemetry(&preferences, &m_client, endpoint(), manual());
    for (int i = 0; i < 501; ++i)
        telemetry.track(QStringLiteral("prompt_searched"), {{QStringLiteral("result_count"), i}});
    const auto queue = telemetry.queue();
    QCOMPARE(queue.size(), 500);
    QCOMPARE(queue.first()["properties"]["result_count"].get<int>(), 1);
    QCOMPARE(queue.last()["properties"]["result_count"].get<int>(), 500);
    QCOMPARE(storedNames(m_ini).size(), 500);
}

void TestTelemetry::batchesAndStatuses()
{
    PreferencesService preferences(m_ini);
    awaitTask(preferences.setTelemetryConsentGranted(true));
    TelemetryService telemetry(&preferences, &m_client, endpoint(), manual());
    for (int i = 0; i < 120; ++i)
        telemetry.track(QStringLiteral("prompt_copied"));
    awaitTask(telemetry.tick());
    QCOMPARE(batchSizes(*m_service), (QList<int>{50, 50, 20}));
    QVERIFY(telemetry.queue().isEmpty());

    // Only 204 is success: a 200 keeps the whole batch.
    m_service->reset();
    configureOnline(*m_service, {{QStringLiteral("telemetry_status"), 200}});
    for (int i = 0; i < 60; ++i)
        telemetry.track(QStringLiteral("prompt_copied"));
    awaitTask(telemetry.flush());
    QCOMPARE(batchSizes(*m_service), (QList<int>{50}));
    QCOMPARE(telemetry.queue().size(), 60);
    QCOMPARE(storedNames(m_ini).size(), 60);
    QCOMPARE(telemetry.consecutiveFailures(), 1);
}

void TestTelemetry::backoff()
{
    PreferencesService preferences(m_ini);
    awaitTask(preferences.setTelemetryConsentGranted(true));
    TelemetryService telemetry(&preferences, &m_client, endpoint(), manual());
    telemetry.track(QStringLiteral("app_launched"));
    configureOnline(*m_service, {{QStringLiteral("telemetry_status"), 503}});
    // Ticks at which an upload was attempted, over 300 ticks of failures.
    QList<int> attempts;
    for (int tick = 0; tick < 300; ++tick) {
        const qsizetype before = requestsFor(*m_service, telemetryPath).size();
        awaitTask(telemetry.tick());
        if (requestsFor(*m_service, telemetryPath).size() > before)
            attempts.append(tick);
        if (attempts.size() == 9)
            break;
    }
    QList<int> gaps;
    for (qsizetype i = 1; i < attempts.size(); ++i)
        gaps.append(attempts[i] - attempts[i - 1] - 1);
    QCOMPARE(gaps, (QList<int>{1, 2, 4, 8, 16, 32, 60, 60}));
    QCOMPARE(telemetry.queue().size(), 1);

    // One success resets the delay.
    configureOnline(*m_service, {{QStringLiteral("telemetry_status"), 204}});
    for (int i = 0; i < 61 && !telemetry.queue().isEmpty(); ++i)
        awaitTask(telemetry.tick());
    QVERIFY(telemetry.queue().isEmpty());
    QCOMPARE(telemetry.consecutiveFailures(), 0);
    QCOMPARE(telemetry.ticksToSkip(), 0);
}

void TestTelemetry::restartKeepsQueue()
{
    {
        PreferencesService preferences(m_ini);
        awaitTask(preferences.setTelemetryConsentGranted(true));
        TelemetryService first(&preferences, &m_client, endpoint(), manual());
        first.track(QStringLiteral("prompt_created"));
        first.track(QStringLiteral("prompt_deleted"));
        awaitTask(first.writeChain());
        first.dispose();
        QVERIFY(!preferences.getTelemetryQueueOwner());
    }
    PreferencesService preferences(m_ini);
    TelemetryService second(&preferences, &m_client, endpoint(), manual());
    QVERIFY(second.ownsQueue());
    QCOMPARE(names(second.queue()), (QStringList{QStringLiteral("prompt_created"), QStringLiteral("prompt_deleted")}));
    awaitTask(second.flush());
    // The records keep the session that recorded them; the upload names this one.
    const QJsonObject body = requestsFor(*m_service, telemetryPath)[0][QStringLiteral("body")].toObject();
    QCOMPARE(body[QStringLiteral("sessionId")].toString(), second.sessionId());
    QVERIFY(body[QStringLiteral("events")][0][QStringLiteral("sessionId")].toString() != second.sessionId());
}

void TestTelemetry::secondInstanceTakesOver()
{
    PreferencesService firstStore(m_ini);
    awaitTask(firstStore.setTelemetryConsentGranted(true));
    auto first = std::make_unique<TelemetryService>(&firstStore, &m_client, endpoint(), manual());
    first->track(QStringLiteral("prompt_created"));
    QVERIFY(first->ownsQueue());

    PreferencesService secondStore(m_ini);
    TelemetryService second(&secondStore, &m_client, endpoint(), manual());
    QVERIFY(!second.ownsQueue());
    QVERIFY(second.queue().isEmpty());
    second.track(QStringLiteral("prompt_edited"));
    awaitTask(second.writeChain());
    // The non-owner never writes the stored queue.
    QCOMPARE(storedNames(m_ini), QStringList{QStringLiteral("prompt_created")});

    // While the first one beats, the second stays a guest. (Uploads fail, so the stored records
    // stay where they are.)
    configureOnline(*m_service, {{QStringLiteral("telemetry_status"), 503}});
    m_clock.now = m_clock.now.addSecs(60);
    awaitTask(first->tick());
    m_clock.now = m_clock.now.addSecs(60);
    awaitTask(second.tick());
    QVERIFY(!second.ownsQueue());

    // The first one stops beating (it hangs): 90 s after its last heartbeat the second takes over
    // and puts the stored records in front of its own.
    m_clock.now = m_clock.now.addSecs(31);
    awaitTask(second.tick());
    QVERIFY(second.ownsQueue());
    QCOMPARE(names(second.queue()), (QStringList{QStringLiteral("prompt_created"), QStringLiteral("prompt_edited")}));
    awaitTask(second.writeChain());
    QCOMPARE(storedNames(m_ini), (QStringList{QStringLiteral("prompt_created"), QStringLiteral("prompt_edited")}));

    // The first one wakes up: the claim is no longer its own, so it stops writing the queue, and
    // leaving does not take the second one's claim away.
    awaitTask(first->tick());
    QVERIFY(!first->ownsQueue());
    first.reset();
    const auto claim = QueueClaim::tryParse(QSettings(m_ini, QSettings::IniFormat).value(QStringLiteral("telemetry_queue_owner")).toString());
    QVERIFY(claim);
    QCOMPARE(claim->sessionId, second.sessionId());
    QCOMPARE(storedNames(m_ini), (QStringList{QStringLiteral("prompt_created"), QStringLiteral("prompt_edited")}));
}

void TestTelemetry::consentOffClearsQueue()
{
    PreferencesService preferences(m_ini);
    TelemetryService telemetry(&preferences, &m_client, endpoint(), manual());
    TelemetryConsentNotifier consent(&preferences);
    consent.setOnRefused([&telemetry] { return telemetry.clearQueue(); });
    QCOMPARE(consent.get(), std::nullopt);
    awaitTask(consent.set(true));
    QCOMPARE(preferences.getTelemetryConsent(), std::optional<bool>(true));
    telemetry.track(QStringLiteral("prompt_copied"));
    QCOMPARE(storedNames(m_ini).size(), 1);
    awaitTask(consent.set(false));
    QCOMPARE(consent.get(), std::optional<bool>(false));
    QVERIFY(telemetry.queue().isEmpty());
    QVERIFY(!QSettings(m_ini, QSettings::IniFormat).contains(QStringLiteral("telemetry_queue")));
    awaitTask(telemetry.flush());
    QVERIFY(requestsFor(*m_service, telemetryPath).isEmpty());
}

void TestTelemetry::deferredStart_data()
{
    QTest::addColumn<QString>("before");  // what happens before start()
    QTest::addColumn<bool>("otherLiveClaim");
    QTest::addColumn<bool>("owns");
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QStringList>("stored");
    const QStringList earlier{QStringLiteral("prompt_created"), QStringLiteral("prompt_edited")};
    QTest::newRow("claim won: stored first, early records behind and stored")
        << "track" << false << true
        << QStringList{"prompt_created", "prompt_edited", "app_launched", "startup_timing_recorded"}
        << QStringList{"prompt_created", "prompt_edited", "app_launched", "startup_timing_recorded"};
    QTest::newRow("claim held by a live instance: early records in memory only")
        << "track" << true << false << QStringList{"app_launched", "startup_timing_recorded"} << earlier;
    QTest::newRow("nothing recorded: the stored queue as it was")
        << "" << false << true << earlier << earlier;
    QTest::newRow("consent withdrawn before the claim: the stored queue goes too")
        << "track;clear" << false << true << QStringList{} << QStringList{};
}

void TestTelemetry::deferredStart()
{
    QFETCH(QString, before);
    QFETCH(bool, otherLiveClaim);
    QFETCH(bool, owns);
    QFETCH(QStringList, queued);
    QFETCH(QStringList, stored);
    PreferencesService preferences(m_ini);
    awaitTask(preferences.setTelemetryConsentGranted(true));
    {
        // An earlier run left two events stored.
        TelemetryService earlier(&preferences, &m_client, endpoint(), manual());
        earlier.track(QStringLiteral("prompt_created"));
        earlier.track(QStringLiteral("prompt_edited"));
        earlier.dispose();
        awaitTask(earlier.writeChain());
    }
    if (otherLiveClaim)
        awaitTask(preferences.setTelemetryQueueOwner(QueueClaim{QStringLiteral("other"), m_clock.now}.toJson()));
    const QByteArray fileBefore = [&] {
        QFile file(m_ini);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    TelemetryService::Options options = manual();
    options.deferStart = true;
    TelemetryService telemetry(&preferences, &m_client, endpoint(), options);
    for (const QString &step : before.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (step == QStringLiteral("track")) {
            telemetry.track(QStringLiteral("app_launched"));
            telemetry.track(QStringLiteral("startup_timing_recorded"), {{QStringLiteral("duration_ms"), 480}});
        } else if (step == QStringLiteral("clear")) {
            awaitTask(telemetry.clearQueue());
        }
    }
    awaitTask(telemetry.writeChain());
    // Before start nothing of the store was written: no claim, no queue write.
    QVERIFY(!telemetry.isStarted());
    QVERIFY(!telemetry.ownsQueue());
    QFile file(m_ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), fileBefore);

    telemetry.start();
    awaitTask(telemetry.writeChain());
    QCOMPARE(telemetry.ownsQueue(), owns);
    QCOMPARE(names(telemetry.queue()), queued);
    QCOMPARE(storedNames(m_ini), stored);
    const auto claim = QueueClaim::tryParse(QSettings(m_ini, QSettings::IniFormat).value(QStringLiteral("telemetry_queue_owner")).toString());
    QVERIFY(claim);
    QCOMPARE(claim->sessionId, owns ? telemetry.sessionId() : QStringLiteral("other"));
}

QTEST_MAIN(TestTelemetry)
#include "test_telemetry.moc"
