#include "online_fake.h"
#include "test_paths.h"

#include "online/telemetry_catalogue.h"
#include "online/telemetry_service.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace corvane;
using namespace corvane::testing;

namespace {
const QString telemetryPath = QStringLiteral("/api/telemetry");

// One helper process on the store; its output is read as it comes.
struct Helper {
    QProcess process;
    QString output;

    void start(const QString &ini, const QUrl &endpoint, const QString &tag, int count, int tickMs)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start((corvane::test::binDir() + QStringLiteral("/telemetry_helper")),
                      {ini, endpoint.toString(), tag, QString::number(count), QString::number(tickMs)});
    }
    bool waitFor(const QString &text, int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!read().contains(text) && timer.elapsed() < timeoutMs && process.state() != QProcess::NotRunning)
            process.waitForReadyRead(50);
        return read().contains(text);
    }
    const QString &read()
    {
        output += QString::fromUtf8(process.readAllStandardOutput());
        return output;
    }
    // The highest i of the "stored <i>" lines so far; -1 when none.
    int lastStored()
    {
        const QStringList lines = read().split(QLatin1Char('\n'));
        int last = -1;
        for (const QString &line : lines)
            if (line.startsWith(QLatin1String("stored ")))
                last = std::max(last, line.mid(7).toInt());
        return last;
    }
    QString session()
    {
        const qsizetype at = read().indexOf(QLatin1String("session "));
        return at < 0 ? QString() : output.mid(at + 8, 36);
    }
    ~Helper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

QList<nlohmann::ordered_json> storedQueue(const QString &ini)
{
    QSettings store(ini, QSettings::IniFormat);
    return telemetry::decodeQueue(store.value(QStringLiteral("telemetry_queue")).toString().toUtf8());
}
} // namespace

class TestTelemetryProcesses : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void twoInstancesOneUploader();
    void killDuringWritesLosesNothingStored();

private:
    std::unique_ptr<FakeService> m_service;
    QTemporaryDir m_root;
};

void TestTelemetryProcesses::initTestCase()
{
    m_service = std::make_unique<FakeService>(m_root.path());
    QVERIFY(m_service->isRunning());
}

void TestTelemetryProcesses::twoInstancesOneUploader()
{
    m_service->reset();
    QTemporaryDir home;
    const QString ini = home.filePath(QStringLiteral("corvane.ini"));
    {
        // Three records a previous run left behind, and nobody's claim.
        QSettings store(ini, QSettings::IniFormat);
        store.setValue(QStringLiteral("telemetry_consent_granted"), true);
        QStringList old;
        for (int i = 0; i < 3; ++i)
            old.append(QStringLiteral(R"({"name":"prompt_deleted","timestamp":"2026-01-01T00:00:00.000Z",)"
                                      R"("sessionId":"earlier","appVersion":"0.9.0","platform":"linux",)"
                                      R"("properties":{},"seq":%1})")
                           .arg(i));
        store.setValue(QStringLiteral("telemetry_queue"), QLatin1Char('[') + old.join(QLatin1Char(',')) + QLatin1Char(']'));
    }
    // Uploads fail until both are running, so neither sends before the other has started.
    configureOnline(*m_service, {{QStringLiteral("telemetry_status"), 503}});
    Helper first;
    first.start(ini, m_service->url(telemetryPath), QStringLiteral("first"), 4, 300);
    QVERIFY(first.waitFor(QStringLiteral("recorded")));
    Helper second;
    second.start(ini, m_service->url(telemetryPath), QStringLiteral("second"), 4, 300);
    QVERIFY(second.waitFor(QStringLiteral("recorded")));
    QVERIFY2(first.read().startsWith(QLatin1String("owner yes")), qPrintable(first.read()));
    QVERIFY2(second.read().startsWith(QLatin1String("owner no")), qPrintable(second.read()));
    configureOnline(*m_service, {{QStringLiteral("telemetry_status"), 204}});

    // Each one's back-off is at most a few ticks here; wait until everything has gone up.
    QTRY_VERIFY_WITH_TIMEOUT(first.read().contains(QLatin1String("uploaded"))
                                 && second.read().contains(QLatin1String("uploaded")),
                             60000);
    QTest::qWait(1500);

    // Every record went up exactly once: the stored ones and the first one's own by the owner,
    // the second one's own by itself.
    QMap<QString, QString> uploadedBy; // record key -> uploading session
    QStringList duplicates;
    for (const QJsonValue &request : requestsFor(*m_service, telemetryPath)) {
        // Refused batches stay queued and go up again later; only accepted ones count.
        if (request[QStringLiteral("body")].isString() || request[QStringLiteral("status")].toInt() / 100 != 2)
            continue;
        const QJsonObject body = request[QStringLiteral("body")].toObject();
        for (const QJsonValue &event : body[QStringLiteral("events")].toArray()) {
            const QString key = event[QStringLiteral("properties")][QStringLiteral("outcome")].toString(QStringLiteral("stored")) + QLatin1Char('/')
                                + event[QStringLiteral("sessionId")].toString() + QLatin1Char('/')
                                + QString::number(event[QStringLiteral("seq")].toInt(-1)) + QLatin1Char('/')
                                + QString::number(event[QStringLiteral("properties")][QStringLiteral("result_count")].toInt(-1));
            if (uploadedBy.contains(key))
                duplicates.append(key);
            uploadedBy[key] = body[QStringLiteral("sessionId")].toString();
        }
    }
    if (!duplicates.isEmpty())
        qDebug().noquote() << "uploads:" << QJsonDocument(requestsFor(*m_service, telemetryPath)).toJson(QJsonDocument::Compact)
                           << "\nfirst:" << first.read() << "\nsecond:" << second.read();
    QVERIFY2(duplicates.isEmpty(), qPrintable(duplicates.join(QLatin1Char(' '))));
    QCOMPARE(uploadedBy.size(), 11);
    for (auto it = uploadedBy.cbegin(); it != uploadedBy.cend(); ++it) {
        const bool secondOwn = it.key().startsWith(QLatin1String("second/"));
        QCOMPARE(it.value(), secondOwn ? second.session() : first.session());
    }
    QVERIFY(storedQueue(ini).isEmpty());
}

void TestTelemetryProcesses::killDuringWritesLosesNothingStored()
{
    for (int round = 0; round < 4; ++round) {
        QTemporaryDir home;
        const QString ini = home.filePath(QStringLiteral("corvane.ini"));
        {
            QSettings store(ini, QSettings::IniFormat);
            store.setValue(QStringLiteral("telemetry_consent_granted"), true);
        }
        Helper helper;
        // Nothing is uploaded: the endpoint refuses, so every record stays queued.
        configureOnline(*m_service, {{QStringLiteral("telemetry_status"), 503}});
        helper.start(ini, m_service->url(telemetryPath), QStringLiteral("killed"), 100000, 3600000);
        QVERIFY(helper.waitFor(QStringLiteral("stored %1\n").arg(150 + round * 170)));
        ::kill(helper.process.processId(), SIGKILL);
        QVERIFY(helper.process.waitForFinished(10000));
        const int last = helper.lastStored();

        const QList<nlohmann::ordered_json> queue = storedQueue(ini);
        QVERIFY2(!queue.isEmpty(), "the stored queue must still decode");
        // Every record reported stored is there (within the bound), in order, none missing; a
        // write that finished but was not yet reported may add one more.
        const int newest = queue.last()["properties"]["result_count"].get<int>();
        QVERIFY2(newest == last || newest == last + 1, qPrintable(QStringLiteral("%1 vs %2").arg(newest).arg(last)));
        QCOMPARE(queue.size(), qsizetype(std::min(newest + 1, TelemetryService::maxQueue)));
        for (qsizetype i = 0; i < queue.size(); ++i)
            QCOMPARE(queue[i]["properties"]["result_count"].get<int>(), newest - int(queue.size() - 1 - i));
    }
}

QTEST_MAIN(TestTelemetryProcesses)
#include "test_telemetry_processes.moc"
