#include "online/service_addresses.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

class TestServiceAddresses : public QObject {
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void environmentOverIni();
    void endpoints();
};

void TestServiceAddresses::accepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https anywhere") << "https://accounts.corvane.example" << true;
    QTest::newRow("http on loopback") << "http://127.0.0.1:8123" << true;
    QTest::newRow("http on localhost") << "http://localhost:8123/base" << true;
    QTest::newRow("http on ipv6 loopback") << "http://[::1]:8123" << true;
    QTest::newRow("http elsewhere") << "http://accounts.corvane.example" << false;
    QTest::newRow("http on a LAN address") << "http://192.168.1.4:80" << false;
    QTest::newRow("loopback look-alike host") << "http://127.0.0.1.evil.example" << false;
    QTest::newRow("http elsewhere in 127/8") << "http://127.8.9.10:80" << true;
    QTest::newRow("http on ipv4-mapped loopback") << "http://[::ffff:127.0.0.1]:80" << true;
    QTest::newRow("http on ipv4-mapped LAN address") << "http://[::ffff:192.168.1.4]:80" << false;
    QTest::newRow("http on the unspecified address") << "http://0.0.0.0:80" << false;
    QTest::newRow("http on ipv6 unspecified") << "http://[::]:80" << false;
    QTest::newRow("http on 128.0.0.1") << "http://128.0.0.1:80" << false;
    QTest::newRow("credentials in the address") << "https://user:secret@corvane.example" << false;
    QTest::newRow("file") << "file:///tmp/version.json" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("not an address") << "corvane" << false;
}

void TestServiceAddresses::accepted()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(ServiceAddresses::accept(text).has_value(), accepted);
}

void TestServiceAddresses::environmentOverIni()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("corvane.ini"));
    qunsetenv(ServiceAddresses::accountEnv);
    qunsetenv(ServiceAddresses::manifestEnv);
    // Nothing configured: both off.
    ServiceAddresses none = ServiceAddresses::load(ini);
    QVERIFY(!none.isAccountServiceOn());
    QVERIFY(!none.isReleaseCheckOn());
    QVERIFY(!none.accountEndpoint(QStringLiteral("/api/telemetry")).isValid());
    {
        QSettings store(ini, QSettings::IniFormat);
        store.setValue(QLatin1String(ServiceAddresses::accountKey), QStringLiteral("https://from-ini.example"));
        store.setValue(QLatin1String(ServiceAddresses::manifestKey), QStringLiteral("http://example.com/v.json"));
    }
    ServiceAddresses fromIni = ServiceAddresses::load(ini);
    QCOMPARE(*fromIni.accountService(), QUrl(QStringLiteral("https://from-ini.example")));
    // Refused (plain http to another machine), so off rather than used.
    QVERIFY(!fromIni.isReleaseCheckOn());

    qputenv(ServiceAddresses::accountEnv, "http://127.0.0.1:9999");
    qputenv(ServiceAddresses::manifestEnv, "https://releases.example/releases/version.json");
    ServiceAddresses fromEnv = ServiceAddresses::load(ini);
    QCOMPARE(*fromEnv.accountService(), QUrl(QStringLiteral("http://127.0.0.1:9999")));
    QCOMPARE(*fromEnv.releaseManifest(), QUrl(QStringLiteral("https://releases.example/releases/version.json")));
    qunsetenv(ServiceAddresses::accountEnv);
    qunsetenv(ServiceAddresses::manifestEnv);
}

void TestServiceAddresses::endpoints()
{
    const ServiceAddresses plain(QUrl(QStringLiteral("https://a.example")), std::nullopt);
    QCOMPARE(plain.accountEndpoint(QStringLiteral("/api/telemetry")), QUrl(QStringLiteral("https://a.example/api/telemetry")));
    const ServiceAddresses based(QUrl(QStringLiteral("https://a.example/corvane/?x=1")), std::nullopt);
    QCOMPARE(based.accountEndpoint(QStringLiteral("/api/feedback")),
             QUrl(QStringLiteral("https://a.example/corvane/api/feedback")));
}

QTEST_MAIN(TestServiceAddresses)
#include "test_service_addresses.moc"
