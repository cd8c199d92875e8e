// Sign-in with the real desktop keyring (gnome-keyring's secret service through qtkeychain), each
// run a process of its own on a private session bus: the session lands in the keyring and
// survives a restart; a keyring that is absent, locked or hung still lets the run sign in,
// within the time limit, and the user is told.

#include "online/auth_service.h"
#include "online_fake.h"
#include "test_paths.h"

#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

class TestAuthKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sessionLandsInTheKeyringAndSurvivesRestart();
    void signInWithARealBrowser();
    void brokenKeyring_data();
    void brokenKeyring();

private:
    // One helper process under a fresh session bus with the keyring in `mode`.
    QJsonObject run(const QString &mode, const QString &command, const QTemporaryDir &home);
    void verifyNoSecretsIn(const QString &text, const char *where);

    std::unique_ptr<FakeService> m_service;
    QTemporaryDir m_root;
    QString m_lastLog;
    QString m_browserScript;
};

void TestAuthKeyring::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        QFAIL("gnome-keyring and dbus are needed (scripts/setup installs them)");
    m_service = std::make_unique<FakeService>(m_root.path());
    QVERIFY(m_service->isRunning());
    configureAuth(*m_service, {{QStringLiteral("auto_approve"), QStringLiteral("ada@corvane.test")}});
}

QJsonObject TestAuthKeyring::run(const QString &mode, const QString &command, const QTemporaryDir &home)
{
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No display to raise a password prompt on, and no bus but the private one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!m_browserScript.isEmpty())
        env.insert(QStringLiteral("CORVANE_BROWSER_SCRIPT"), m_browserScript);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("bash"), test::dataDir() + QStringLiteral("/keyring_session.sh"),
                   mode, test::binDir() + QStringLiteral("/auth_keyring_helper"), command, m_service->base(),
                   home.filePath(QStringLiteral("corvane.ini")), QStringLiteral("2000")});
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    m_lastLog = QString::fromUtf8(process.readAllStandardError());
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

void TestAuthKeyring::verifyNoSecretsIn(const QString &text, const char *where)
{
    // Every token the fake issues starts so.
    QVERIFY2(!text.contains(QStringLiteral("at-")) && !text.contains(QStringLiteral("rt-")),
             qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(where), text)));
}

void TestAuthKeyring::sessionLandsInTheKeyringAndSurvivesRestart()
{
    QTemporaryDir home;
    const QJsonObject signedIn = run(QStringLiteral("unlocked"), QStringLiteral("signin"), home);
    QVERIFY2(signedIn.value(QStringLiteral("authenticated")).toBool(), qPrintable(m_lastLog));
    QCOMPARE(signedIn.value(QStringLiteral("email")).toString(), QStringLiteral("ada@corvane.test"));
    QCOMPARE(signedIn.value(QStringLiteral("notice")).toString(), QString());
    verifyNoSecretsIn(m_lastLog, "log");

    // A new process on a new bus, the same keyring file: still signed in.
    const QJsonObject restarted = run(QStringLiteral("unlocked"), QStringLiteral("status"), home);
    QVERIFY2(restarted.value(QStringLiteral("authenticated")).toBool(), qPrintable(m_lastLog));
    QVERIFY(restarted.value(QStringLiteral("hasAccessToken")).toBool());
    verifyNoSecretsIn(m_lastLog, "log");

    QFile ini(home.filePath(QStringLiteral("corvane.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString iniText = QString::fromUtf8(ini.readAll());
    QVERIFY(iniText.contains(QStringLiteral("auth_device_id")));
    verifyNoSecretsIn(iniText, "preferences");

    const QJsonObject signedOut = run(QStringLiteral("unlocked"), QStringLiteral("signout"), home);
    QVERIFY(!signedOut.value(QStringLiteral("authenticated")).toBool());
    const QJsonObject after = run(QStringLiteral("unlocked"), QStringLiteral("status"), home);
    QVERIFY(!after.value(QStringLiteral("authenticated")).toBool());
    QVERIFY(!after.value(QStringLiteral("hasAccessToken")).toBool());
}

void TestAuthKeyring::signInWithARealBrowser()
{
    const QString nodeModules = qEnvironmentVariable("CORVANE_NODE_MODULES");
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty()
        || !QFile::exists(nodeModules + QStringLiteral("/playwright-core")))
        QSKIP("chromium and playwright-core are installed by scripts/setup");
    configureAuth(*m_service, {{QStringLiteral("auto_approve"), QJsonValue::Null}});
    QTemporaryDir home;
    m_browserScript = test::dataDir() + QStringLiteral("/browser_signin.cjs");
    const QJsonObject signedIn = run(QStringLiteral("unlocked"), QStringLiteral("browser-signin"), home);
    m_browserScript.clear();
    configureAuth(*m_service, {{QStringLiteral("auto_approve"), QStringLiteral("ada@corvane.test")}});
    // The person typed their e-mail on the service's page; the browser ended on our page.
    const QJsonObject browser = signedIn.value(QStringLiteral("browser")).toObject();
    QVERIFY2(browser.value(QStringLiteral("error")).isUndefined(), qPrintable(m_lastLog));
    QCOMPARE(browser.value(QStringLiteral("heading")).toString(), QStringLiteral("Signed in successfully"));
    QVERIFY(browser.value(QStringLiteral("callback")).toString().startsWith(QLatin1String("http://127.0.0.1:")));
    QVERIFY2(signedIn.value(QStringLiteral("authenticated")).toBool(), qPrintable(m_lastLog));
    QCOMPARE(signedIn.value(QStringLiteral("email")).toString(), QStringLiteral("grace@corvane.test"));
    verifyNoSecretsIn(m_lastLog, "log");
    // The session is in the keyring: the next start is signed in.
    const QJsonObject restarted = run(QStringLiteral("unlocked"), QStringLiteral("status"), home);
    QVERIFY(restarted.value(QStringLiteral("authenticated")).toBool());
    QCOMPARE(restarted.value(QStringLiteral("email")).toString(), QStringLiteral("grace@corvane.test"));
}

void TestAuthKeyring::brokenKeyring_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("absent") << QStringLiteral("absent");
    QTest::newRow("locked") << QStringLiteral("locked");
    QTest::newRow("hanging") << QStringLiteral("hanging");
}

void TestAuthKeyring::brokenKeyring()
{
    QFETCH(QString, mode);
    QTemporaryDir home;
    // The helper gives each keyring call 2 s; a hung keyring must not hold the sign-in longer than
    // that (the process would not end otherwise, and run() gives up after 2 minutes).
    const QJsonObject signedIn = run(mode, QStringLiteral("signin"), home);
    QVERIFY2(!signedIn.isEmpty(), qPrintable(m_lastLog));
    QVERIFY2(signedIn.value(QStringLiteral("authenticated")).toBool(), qPrintable(m_lastLog));
    QVERIFY(signedIn.value(QStringLiteral("hasAccessToken")).toBool());
    QCOMPARE(signedIn.value(QStringLiteral("notice")).toString(), AuthService::sessionOnlyText());
    QCOMPARE(signedIn.value(QStringLiteral("keyringGaveUp")).toBool(), mode == QLatin1String("hanging"));
    QVERIFY2(m_lastLog.contains(QStringLiteral("Failed to store session (keychain unavailable): ")), qPrintable(m_lastLog));
    verifyNoSecretsIn(m_lastLog, "log");
    QFile ini(home.filePath(QStringLiteral("corvane.ini")));
    if (ini.open(QIODevice::ReadOnly))
        verifyNoSecretsIn(QString::fromUtf8(ini.readAll()), "preferences");

    // The session lasted only for that run.
    const QJsonObject restarted = run(mode, QStringLiteral("status"), home);
    QVERIFY2(!restarted.isEmpty(), qPrintable(m_lastLog));
    QVERIFY(!restarted.value(QStringLiteral("authenticated")).toBool());
}

QTEST_GUILESS_MAIN(TestAuthKeyring)
#include "test_auth_keyring.moc"
