// Browser sign-in, tokens and the account state, against the local fake account service and a
// real loopback listener. The secure store is a test double here (the real keyring has its own
// test, test_keychain_store); what it does when it fails is the point of several cases.

#include "core/async.h"
#include "online/auth_pages.h"
#include "online/auth_providers.h"
#include "online/auth_service.h"
#include "online/loopback_listener.h"
#include "online/secure_store.h"
#include "online_fake.h"
#include "test_store.h"
#include "support/tasks.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Filled by captureLog between init and cleanup. cleanup scans it for token text, and some tests
// count specific warnings in it.
QStringList g_log;

// Keeps only the message text; the type and source location are dropped.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log.append(message);
}

// One HTTP request over a plain socket; gives the status and the body (status 0: no answer).
struct RawAnswer {
    // Stays 0 when the connection was made but no blank line ending the response head arrived.
    int status = 0;
    QByteArray body;
    // Set when no connection was made within five seconds. This is different from status 0, where
    // the socket connected but got no full answer.
    bool refused = false;
};

// Sends one request with a Host line and any extra header lines, then reads until the peer closes
// or ten seconds pass. `extra` must end each of its lines with CRLF itself, since the final CRLF
// only closes the head.
RawAnswer rawRequest(const QHostAddress &host, quint16 port, const QByteArray &method, const QByteArray &target,
                     const QByteArray &extra = {})
{
    RawAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(5000)) {
        answer.refused = true;
        return answer;
    }
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
    QByteArray all;
    QElapsedTimer timer;
    timer.start();
    // The listener lives on this thread: let the event loop run while waiting.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 10000) {
        QTest::qWait(20);
        all += socket.readAll();
    }
    // A last read picks up bytes that arrived together with the close.
    all += socket.readAll();
    const qsizetype split = all.indexOf("\r\n\r\n");
    if (split < 0)
        return answer;
    // The status code sits right after the nine characters "HTTP/1.1 ". For "HTTP/1.1 404 Not
    // Found", mid(9, 3) is "404".
    answer.status = all.mid(9, 3).toInt();
    answer.body = all.mid(split + 4);
    return answer;
}

// The default browser's stand-in: records what it was asked to open and, unless told otherwise,
// follows the address as a browser would (the fake's login page redirects to the callback), after
// asking the listener for /favicon.ico first.
class TestBrowser : public QObject {
public:
    // follow loads the favicon and then the login address. nothing only records. refuse reports
    // that no browser opened. deny sends error=access_denied with the real state. wrongState sends
    // a code with a state the listener never issued.
    enum class Act { follow, nothing, refuse, deny, wrongState };
    Act act = Act::follow;
    QList<QUrl> opened;
    // One entry per finished GET. toInt of a missing status attribute gives 0.
    QList<int> finalStatuses;
    QNetworkAccessManager manager;

    // Returns false only for refuse. The sign-in code treats that as the browser failing to open.
    bool open(const QUrl &url)
    {
        opened.append(url);
        if (act == Act::refuse)
            return false;
        if (act == Act::nothing)
            return true;
        const QUrlQuery query(url);
        // The login address carries the listener's callback address in redirect_uri. It is decoded
        // fully so it can be resolved against and given a new query.
        const QUrl callback(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        // As a browser does: the tab's icon first, then the page.
        if (act == Act::follow) {
            get(callback.resolved(QUrl(QStringLiteral("/favicon.ico"))), [this, url] { get(url); });
        } else {
            QUrl target = callback;
            QUrlQuery callbackQuery;
            // With deny the state matches, so the listener accepts the request and sees the error.
            // With wrongState the code arrives under a foreign state.
            callbackQuery.addQueryItem(QStringLiteral("state"), act == Act::deny
                                                                     ? query.queryItemValue(QStringLiteral("state"))
                                                                     : QStringLiteral("someone-elses-state"));
            callbackQuery.addQueryItem(act == Act::deny ? QStringLiteral("error") : QStringLiteral("code"),
                                       act == Act::deny ? QStringLiteral("access_denied") : QStringLiteral("c0de"));
            target.setQuery(callbackQuery);
            get(target);
        }
        return true;
    }

private:
    // The status is recorded before `then` runs, so a chained request is always logged after the
    // one it follows.
    void get(const QUrl &url, std::function<void()> then = {})
    {
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        connect(reply, &QNetworkReply::finished, this, [this, reply, then] {
            finalStatuses.append(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
            reply->deleteLater();
            if (then)
                then();
        });
    }
};

// Gives an empty string when the file does not exist yet, so cleanup's checks pass for tests that
// never wrote preferences.
QString iniText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Qt Test case for browser sign-in, the loopback listener, token refresh, logout, startup loading,
// migration and keyring failures. It runs against one fake service that is started once and reset
// before each test function.
class TestAuth : public QObject {
    Q_OBJECT

private slots:
    // initTestCase runs once. init and cleanup run around every test function and every data row.
    void initTestCase();
    void init();
    void cleanup();

    void pkceValues();
    void listenerAnswers_data();
    void listenerAnswers();
    void listenerOnlyOnLoopback();
    void listenerTimeLimitAndOversizeRequest();

    void signInEndToEnd();
    void signInFailures_data();
    void signInFailures();
    void cancelAndSupersede();
    void cancelAroundTheExchange();

    void accessTokenExpiryAndSingleRefresh();
    void refreshRefusedSignsOut();
    void profileFetch();
    void logoutRevokes();
    void startupLoad();
    void migrationFromPlainPreferences();
    void keyringFailures_data();
    void keyringFailures();
    void accountStateForTheScreens();

private:
    // Members are destroyed in reverse order, so the browser service, built on *auth, goes before
    // the AuthService it refers to.
    struct Rig {
        std::unique_ptr<AuthService> auth;
        std::unique_ptr<BrowserAuthService> browser;
        TestBrowser web;
        // One entry per setAlwaysOnTop call, in order. A sign-in is expected to lower the window
        // and then raise it again: false, then true.
        QList<bool> onTop;
    };
    // An empty base means the fake service's own address. The store must outlive the returned rig,
    // because AuthService keeps a pointer to it.
    std::unique_ptr<Rig> makeRig(TestStore &store, QUrl base = {});
    void signIn(Rig &rig);
    QJsonArray requests(const QString &path) { return requestsFor(*m_service, path); }

    std::unique_ptr<FakeService> m_service;
    // Working directory handed to the fake service. It lives for the whole run.
    QTemporaryDir m_root;
    // Recreated in init, so each test gets a fresh, empty preferences file. The previous directory
    // is removed when it is replaced.
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_ini;
    QtMessageHandler m_previousHandler = nullptr;
};

void TestAuth::initTestCase()
{
    m_service = std::make_unique<FakeService>(m_root.path());
    QVERIFY(m_service->isRunning());
}

void TestAuth::init()
{
    m_service->reset();
    configureAuth(*m_service, {{QStringLiteral("auto_approve"), QStringLiteral("ada@corvane.test")}});
    m_home = std::make_unique<QTemporaryDir>();
    m_ini = m_home->filePath(QStringLiteral("corvane.ini"));
    g_log.clear();
    m_previousHandler = qInstallMessageHandler(captureLog);
}

void TestAuth::cleanup()
{
    // The old handler goes back first, so the checks below read a finished g_log.
    qInstallMessageHandler(m_previousHandler);
    // No secret ever reaches the log or the preferences file.
    const QString log = g_log.join(QLatin1Char('\n'));
    // "at-" and "rt-" begin the fake's access and refresh tokens, as the checks in signInEndToEnd
    // and accessTokenExpiryAndSingleRefresh show. Either prefix in the log or the file fails the
    // test.
    QVERIFY2(!log.contains(QStringLiteral("at-")) && !log.contains(QStringLiteral("rt-")), qPrintable(log));
    const QString ini = iniText(m_ini);
    QVERIFY2(!ini.contains(QStringLiteral("at-")) && !ini.contains(QStringLiteral("rt-")), qPrintable(ini));
}

std::unique_ptr<TestAuth::Rig> TestAuth::makeRig(TestStore &store, QUrl base)
{
    auto rig = std::make_unique<Rig>();
    rig->auth = std::make_unique<AuthService>(m_ini, base.isValid() ? base : QUrl(m_service->base()), &store);
    rig->browser = std::make_unique<BrowserAuthService>(*rig->auth);
    // A raw pointer is enough here. The lambdas are stored in rig->browser, which the same Rig
    // owns, so they cannot run after `web` and `onTop` are gone.
    Rig *raw = rig.get();
    rig->browser->openBrowser = [raw](const QUrl &url) { return raw->web.open(url); };
    // Only records the request; no window exists in this test.
    rig->browser->setAlwaysOnTop = [raw](bool onTop) -> QCoro::Task<void> {
        raw->onTop.append(onTop);
        co_return;
    };
    return rig;
}

void TestAuth::signIn(Rig &rig)
{
    // false asks for sign-in. signInEndToEnd passes true for the sign-up page.
    const AuthResult result = awaitTask(rig.browser->startAuth(false));
    QVERIFY2(result.isSuccess(), qPrintable(result.error.value_or(QString())));
}

void TestAuth::pkceValues()
{
    // Only letters, digits and - . _ ~ may appear in a verifier.
    const QRegularExpression unreserved(QStringLiteral("^[A-Za-z0-9\\-._~]+$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString verifier = auth::randomString(64);
        QCOMPARE(verifier.size(), 64);
        QVERIFY(unreserved.match(verifier).hasMatch());
        seen.insert(verifier);
    }
    // Fifty draws of 64 characters must all differ.
    QCOMPARE(seen.size(), 50);
    // Worked out with another SHA-256 and base64url (Python's hashlib); "-" and "_" both appear.
    QCOMPARE(auth::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mJ92K27uhbUJU1p1r-wW1gFWFOEjXk")),
             QStringLiteral("6Y3vkOgSwz2skbRkaUT_UFe6JaIeTED0E2ZNnarAPDM"));
    // Each of <, >, " and & must be escaped, and the & inside the input must become &amp; exactly
    // once.
    QCOMPARE(auth::escapeHtml(QStringLiteral("<a href=\"x\">&</a>")),
             QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"));
}

// `{state}` in a target is replaced by the listener's state before sending. An empty bodyLacks
// skips that check.
void TestAuth::listenerAnswers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("bodyHas");
    QTest::addColumn<QString>("bodyLacks");
    // "waiting", "code:<value>" or "noCode"
    QTest::addColumn<QString>("outcome");

    const QString security = QStringLiteral("Security validation failed. Please try again.");
    // Requests that are not the callback get 404 and leave the listener waiting for the real one.
    QTest::newRow("favicon") << QByteArray("GET") << QByteArray("/favicon.ico") << 404 << "Not found" << "" << "waiting";
    QTest::newRow("root") << QByteArray("GET") << QByteArray("/") << 404 << "Not found" << "" << "waiting";
    QTest::newRow("longer path") << QByteArray("GET") << QByteArray("/callback/x?state={state}&code=a") << 404
                                 << "Not found" << "" << "waiting";
    // A callback with the right state but the wrong method gets 405 and still keeps the listener
    // waiting.
    QTest::newRow("post") << QByteArray("POST") << QByteArray("/callback?state={state}&code=a") << 405 << "" << ""
                          << "waiting";
    QTest::newRow("not http") << QByteArray("GET") << QByteArray("nonsense") << 404 << "Not found" << "" << "waiting";
    // A missing or wrong state is answered as a security failure and ends the wait without a code.
    QTest::newRow("wrong state") << QByteArray("GET") << QByteArray("/callback?state=guess&code=abc") << 400
                                 << security << "" << "noCode";
    QTest::newRow("no state") << QByteArray("GET") << QByteArray("/callback?code=abc") << 400 << security << ""
                              << "noCode";
    QTest::newRow("missing code") << QByteArray("GET") << QByteArray("/callback?state={state}") << 400
                                  << "No authorisation code received." << "" << "noCode";
    QTest::newRow("empty code") << QByteArray("GET") << QByteArray("/callback?state={state}&code=") << 400
                                << "No authorisation code received." << "" << "noCode";
    // The error parameter decodes to a script tag followed by &. It must come back HTML-escaped,
    // and the raw "<script>" must not appear.
    QTest::newRow("html in the error") << QByteArray("GET")
                                       << QByteArray("/callback?state={state}&error=%3Cscript%3Ealert(%22x%22)"
                                                     "%3C%2Fscript%3E%26")
                                       << 400 << "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;"
                                       << "<script>" << "noCode";
    // Query values are percent-decoded: %2B becomes "+" and %20 a space, so the code is "ab+c d".
    // The order of the parameters does not matter.
    QTest::newRow("code") << QByteArray("GET") << QByteArray("/callback?code=ab%2Bc%20d&state={state}") << 200
                          << "Signed in successfully" << "" << "code:ab+c d";
}

void TestAuth::listenerAnswers()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QString, bodyHas);
    QFETCH(QString, bodyLacks);
    QFETCH(QString, outcome);

    // A 32-character state, the length that signInEndToEnd sees in the login address.
    const QString state = auth::randomString(32);
    LoopbackListener listener;
    QVERIFY(listener.listen(state));
    // The callback address uses the IPv4 loopback literal and the port the listener was given.
    QCOMPARE(listener.redirectUri(), QStringLiteral("http://127.0.0.1:%1/callback").arg(listener.port()));
    // Starts the wait now, so requests below can complete it while the test checks done and value
    // later.
    auto wait = watch(listener.waitForCallback(60000));
    const RawAnswer answer = rawRequest(QHostAddress::LocalHost, listener.port(), method,
                                        QByteArray(target).replace("{state}", state.toLatin1()));
    QCOMPARE(answer.status, status);
    QVERIFY2(QString::fromUtf8(answer.body).contains(bodyHas), answer.body.constData());
    if (!bodyLacks.isEmpty())
        QVERIFY(!QString::fromUtf8(answer.body).contains(bodyLacks));
    // Only 404 and 405 answers are bare. Every other answer is a full HTML page.
    if (status != 404 && status != 405) {
        QVERIFY(answer.body.startsWith("<!DOCTYPE html>"));
        QVERIFY(answer.body.contains("<title>Corvane</title>"));
    }

    // After an ignored request, the wait must still be open 50 ms later and the port must still
    // listen.
    if (outcome == QLatin1String("waiting")) {
        QTest::qWait(50);
        QVERIFY(!wait->done);
        QVERIFY(listener.isListening());
        // The real callback still gets through afterwards.
        const RawAnswer real = rawRequest(QHostAddress::LocalHost, listener.port(), "GET",
                                          "/callback?state=" + state.toLatin1() + "&code=later");
        QCOMPARE(real.status, 200);
        WAIT_DONE(wait, 20000);
        QCOMPARE(wait->value->code, QStringLiteral("later"));
        return;
    }
    WAIT_DONE(wait, 20000);
    // The expected code follows the five characters "code:".
    if (outcome.startsWith(QLatin1String("code:"))) {
        QCOMPARE(int(wait->value->outcome), int(LoopbackListener::Outcome::code));
        QCOMPARE(wait->value->code, outcome.mid(5));
    } else {
        QCOMPARE(int(wait->value->outcome), int(LoopbackListener::Outcome::noCode));
    }
    // One-shot: a second callback finds nobody listening.
    QVERIFY(!listener.isListening());
    const RawAnswer second = rawRequest(QHostAddress::LocalHost, listener.port(), "GET",
                                        "/callback?state=" + state.toLatin1() + "&code=again");
    // Either the port is closed, or a connection was accepted but never answered.
    QVERIFY(second.refused || second.status == 0);
}

// Every non-loopback, non-link-local address of this machine must refuse the listener's port, so
// only local processes can reach the callback.
void TestAuth::listenerOnlyOnLoopback()
{
    LoopbackListener listener;
    QVERIFY(listener.listen(QStringLiteral("s")));
    auto wait = watch(listener.waitForCallback(60000));
    int tried = 0;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.isLinkLocal())
            continue;
        ++tried;
        const RawAnswer answer = rawRequest(address, listener.port(), "GET", "/favicon.ico");
        QVERIFY2(answer.refused, qPrintable(address.toString()));
    }
    // Loopback answers; IPv6 loopback is another interface and does not.
    QCOMPARE(rawRequest(QHostAddress::LocalHost, listener.port(), "GET", "/favicon.ico").status, 404);
    QVERIFY(rawRequest(QHostAddress::LocalHostIPv6, listener.port(), "GET", "/favicon.ico").refused);
    QVERIFY(!wait->done);
    // With no other address the loop tried nothing. This only notes it and does not fail.
    if (tried == 0)
        qInfo("this machine has no address besides loopback; only ::1 was tried");
}

void TestAuth::listenerTimeLimitAndOversizeRequest()
{
    LoopbackListener listener;
    QVERIFY(listener.listen(QStringLiteral("s")));
    // The wait's time limit. The final outcome must be timedOut once it passes.
    constexpr int limitMs = 5000;
    QElapsedTimer sinceStart;
    sinceStart.start();
    auto wait = watch(listener.waitForCallback(limitMs));
    // A request that never ends its head within the size limit is dropped unanswered.
    const RawAnswer big = rawRequest(QHostAddress::LocalHost, listener.port(), "GET", "/callback?state=s&code=x",
                                     "X-Padding: " + QByteArray(LoopbackListener::maxRequestBytes, 'p') + "\r\n");
    QCOMPARE(big.status, 0);
    // Dropping it did not end the wait (unless a loaded machine took the whole limit to get here).
    if (sinceStart.elapsed() < limitMs - 500)
        QVERIFY(!wait->done);
    // The timeout closes the listener as well as ending the wait.
    WAIT_DONE(wait, 20000);
    QCOMPARE(int(wait->value->outcome), int(LoopbackListener::Outcome::timedOut));
    QVERIFY(!listener.isListening());
}

void TestAuth::signInEndToEnd()
{
    TestStore store;
    auto rig = makeRig(store);
    signIn(*rig);
    QCOMPARE(rig->onTop, (QList<bool>{false, true}));

    // The login address: challenge, encoded redirect, state, nothing else.
    QCOMPARE(rig->web.opened.size(), 1);
    const QUrl login = rig->web.opened.first();
    QCOMPARE(login.path(), QStringLiteral("/auth/login"));
    // Fully encoded, the callback inside redirect_uri shows ":" as %3A and "/" as %2F.
    const QString encoded = login.toString(QUrl::FullyEncoded);
    QVERIFY2(encoded.contains(QStringLiteral("redirect_uri=http%3A%2F%2F127.0.0.1%3A")), qPrintable(encoded));
    const QUrlQuery query(login);
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"));
    // The challenge is the unpadded base64url of a 32-byte SHA-256: 32 bytes times 4/3 is 42.67,
    // rounded up to 43 characters.
    QCOMPARE(challenge.size(), 43);
    QCOMPARE(query.queryItemValue(QStringLiteral("state")).size(), 32);
    // No method parameter is sent, and "mode" only appears for sign-up.
    QVERIFY(!query.hasQueryItem(QStringLiteral("code_challenge_method")));
    QVERIFY(!query.hasQueryItem(QStringLiteral("mode")));
    const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(redirect.path(), QStringLiteral("/callback"));
    // The browser saw the favicon refused and the success page.
    QTRY_COMPARE(rig->web.finalStatuses.size(), 2);
    QVERIFY(rig->web.finalStatuses.contains(404));
    QVERIFY(rig->web.finalStatuses.contains(200));

    // The exchange: the code, the verifier that matches the challenge, this device.
    const QJsonArray exchanges = requests(QStringLiteral("/api/auth/code-exchange"));
    QCOMPARE(exchanges.size(), 1);
    const QJsonObject exchange = exchanges.first().toObject();
    const QJsonObject body = exchange.value(QStringLiteral("body")).toObject();
    // Exactly four keys, so nothing beyond the code, the verifier and the two device fields is
    // sent.
    QCOMPARE(body.keys().size(), 4);
    const QString verifier = body.value(QStringLiteral("codeVerifier")).toString();
    QCOMPARE(verifier.size(), 64);
    // The verifier sent in the exchange must hash to the challenge from the login address, which
    // ties the exchange to this login.
    QCOMPARE(auth::codeChallenge(verifier), challenge);
    QCOMPARE(body.value(QStringLiteral("deviceName")).toString(), QStringLiteral("Corvane Desktop"));
    const QString device = body.value(QStringLiteral("deviceId")).toString();
    QVERIFY(!QUuid::fromString(device).isNull());
    // The device id sent is the one kept in the preferences file, so later runs reuse it.
    QCOMPARE(QSettings(m_ini, QSettings::IniFormat).value(QStringLiteral("auth_device_id")).toString(), device);
    QCOMPARE(exchange.value(QStringLiteral("content_type")).toString(), QStringLiteral("application/json"));
    QVERIFY(!exchange.value(QStringLiteral("x_app_version")).toString().isEmpty());
    QVERIFY(!exchange.value(QStringLiteral("x_platform")).toString().isEmpty());

    // Everything of the session is in the secure store, nowhere else.
    for (const char *key : {AuthService::accessTokenKey, AuthService::refreshTokenKey, AuthService::expiresAtKey,
                            AuthService::issuedAtKey, AuthService::profileKey})
        QVERIFY2(store.values.contains(QLatin1String(key)), key);
    QVERIFY(store.values.value(QLatin1String(AuthService::accessTokenKey)).startsWith(QLatin1String("at-")));
    QCOMPARE(QJsonDocument::fromJson(store.values.value(QLatin1String(AuthService::profileKey)).toUtf8())
                 .object()
                 .value(QStringLiteral("email"))
                 .toString(),
             QStringLiteral("ada@corvane.test"));
    QVERIFY(QDateTime::fromString(store.values.value(QLatin1String(AuthService::expiresAtKey)), Qt::ISODateWithMs)
                .isValid());
    // An empty notice means the store accepted the session.
    QVERIFY(rig->auth->secureStoreNotice().get().isEmpty());
    QCOMPARE(rig->browser->currentListener(), nullptr);
    // The one-shot listener is closed after the callback, so its port now refuses.
    QVERIFY(rawRequest(QHostAddress::LocalHost, redirect.port(), "GET", "/callback").refused);

    // "Create account" asks for the sign-up page.
    configureAuth(*m_service, {{QStringLiteral("auto_approve"), QStringLiteral("new@corvane.test")}});
    const AuthResult signUp = awaitTask(rig->browser->startAuth(true));
    QVERIFY(signUp.isSuccess());
    QCOMPARE(signUp.user->email, QStringLiteral("new@corvane.test"));
    // Sign-up differs from sign-in only by mode=signup in the login address.
    QCOMPARE(QUrlQuery(rig->web.opened.last()).queryItemValue(QStringLiteral("mode")), QStringLiteral("signup"));
}

void TestAuth::signInFailures_data()
{
    // The browser action is stored as an int and cast back to Act in the test.
    QTest::addColumn<int>("act");
    QTest::addColumn<QJsonObject>("fake");
    QTest::addColumn<bool>("serviceDown");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("code");

    using Act = TestBrowser::Act;
    const QJsonObject none;
    QTest::newRow("browser cannot open") << int(Act::refuse) << none << false
                                         << "Could not open browser. Please try again." << "";
    // A denial and a foreign state give the same error text. Neither counts as a cancellation, as
    // checked below.
    QTest::newRow("user denies") << int(Act::deny) << none << false << "Authentication was cancelled." << "";
    QTest::newRow("wrong state") << int(Act::wrongState) << none << false << "Authentication was cancelled." << "";
    // The server's error text and code come through as given, markup included.
    QTest::newRow("server refuses")
        << int(Act::follow)
        << QJsonObject{{QStringLiteral("status"), QJsonObject{{QStringLiteral("exchange"), 403}}},
                       {QStringLiteral("error_body"),
                        QJsonObject{{QStringLiteral("exchange"),
                                     QJsonObject{{QStringLiteral("error"), QStringLiteral("Account <b>locked</b>")},
                                                 {QStringLiteral("code"), QStringLiteral("account_locked")}}}}}}
        << false << "Account <b>locked</b>" << "account_locked";
    // A refusal with an empty object falls back to the generic text and no code.
    QTest::newRow("refusal without text")
        << int(Act::follow)
        << QJsonObject{{QStringLiteral("status"), QJsonObject{{QStringLiteral("exchange"), 400}}},
                       {QStringLiteral("error_body"), QJsonObject{{QStringLiteral("exchange"), QJsonObject{}}}}}
        << false << "An error occurred" << "";
    // A 5xx status whose body is not a JSON object counts as an unexpected answer.
    QTest::newRow("5xx without an object")
        << int(Act::follow)
        << QJsonObject{{QStringLiteral("status"), QJsonObject{{QStringLiteral("exchange"), 502}}},
                       {QStringLiteral("error_body"), QJsonObject{{QStringLiteral("exchange"), QStringLiteral("<html>")}}}}
        << false << "Unexpected response from server. Please try again." << "";
    // A body that is cut off, a token that is a number, a user without an e-mail, and an expiry
    // that is not a time are all refused as unexpected answers.
    QTest::newRow("malformed json")
        << int(Act::follow)
        << QJsonObject{{QStringLiteral("raw"), QJsonObject{{QStringLiteral("exchange"), QStringLiteral("{\"accessTok")}}}}
        << false << "Unexpected response from server. Please try again." << "";
    QTest::newRow("wrong types")
        << int(Act::follow)
        << QJsonObject{{QStringLiteral("raw"),
                        QJsonObject{{QStringLiteral("exchange"),
                                     QStringLiteral("{\"accessToken\":1,\"refreshToken\":\"r\",\"expiresAt\":"
                                                    "\"2030-01-01T00:00:00Z\",\"user\":{\"id\":\"1\",\"email\":\"a\"}}")}}}}
        << false << "Unexpected response from server. Please try again." << "";
    QTest::newRow("user without e-mail")
        << int(Act::follow)
        << QJsonObject{{QStringLiteral("raw"),
                        QJsonObject{{QStringLiteral("exchange"),
                                     QStringLiteral("{\"accessToken\":\"a\",\"refreshToken\":\"r\",\"expiresAt\":"
                                                    "\"2030-01-01T00:00:00Z\",\"user\":{\"id\":7}}")}}}}
        << false << "Unexpected response from server. Please try again." << "";
    QTest::newRow("expiry not a time")
        << int(Act::follow)
        << QJsonObject{{QStringLiteral("raw"),
                        QJsonObject{{QStringLiteral("exchange"),
                                     QStringLiteral("{\"accessToken\":\"a\",\"refreshToken\":\"r\",\"expiresAt\":"
                                                    "\"soon\",\"user\":{\"id\":7,\"email\":\"a\"}}")}}}}
        << false << "Unexpected response from server. Please try again." << "";
    // The act value is unused here. openBrowser is replaced for this row below.
    QTest::newRow("service down") << int(Act::wrongState) << none << true << "Connection error. Please check your internet."
                                  << "";
}

void TestAuth::signInFailures()
{
    QFETCH(int, act);
    QFETCH(QJsonObject, fake);
    QFETCH(bool, serviceDown);
    QFETCH(QString, error);
    QFETCH(QString, code);

    // Rows without fake settings keep init's auto-approve setup.
    if (!fake.isEmpty())
        configureAuth(*m_service, fake);
    TestStore store;
    QUrl base;
    if (serviceDown) {
        // A port that was free a moment ago: nothing answers there.
        QTcpServer probe;
        // The probe is destroyed at the end of this block, which frees the port again.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    }
    auto rig = makeRig(store, base);
    rig->web.act = TestBrowser::Act(act);
    if (serviceDown) {
        // The browser brings a code straight to the callback (no login page to ask).
        rig->browser->openBrowser = [&rig](const QUrl &url) {
            const QUrlQuery query(url);
            QUrl callback(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            callback.setQuery(QStringLiteral("code=abc&state=") + query.queryItemValue(QStringLiteral("state")));
            rig->web.manager.get(QNetworkRequest(callback));
            return true;
        };
    }
    const AuthResult result = awaitTask(rig->browser->startAuth(false));
    QVERIFY(!result.isSuccess());
    QCOMPARE(result.error.value_or(QString()), error);
    QCOMPARE(result.code.value_or(QString()), code);
    // Every row here is a failure with a message, not a cancellation.
    QVERIFY(!result.isCancelled());
    // The window is back on top and nothing was stored.
    QVERIFY(!rig->onTop.isEmpty());
    QCOMPARE(rig->onTop.last(), true);
    // An empty store after each failure shows that nothing partial was saved.
    QVERIFY(store.values.isEmpty());
    QCOMPARE(rig->browser->currentListener(), nullptr);
}

void TestAuth::cancelAndSupersede()
{
    TestStore store;
    auto rig = makeRig(store);
    // The browser never returns, so the sign-in waits until something cancels or replaces it.
    rig->web.act = TestBrowser::Act::nothing;

    // Cancel while the browser is out: cancelled at once, listener closed, window on top again.
    auto first = watch(rig->browser->startAuth(false));
    // QTRY because the listener is created after startAuth has begun running.
    QTRY_VERIFY(rig->browser->currentListener() != nullptr);
    const quint16 port = rig->browser->currentListener()->port();
    awaitTask(rig->browser->cancel());
    WAIT_DONE(first, 20000);
    QVERIFY(first->value->isCancelled());
    QCOMPARE(first->value->error.value_or(QString()), QStringLiteral("Sign-in cancelled."));
    // Polled, since closing the port may take a moment after the result.
    QTRY_VERIFY(rawRequest(QHostAddress::LocalHost, port, "GET", "/callback").refused);
    QCOMPARE(rig->onTop, (QList<bool>{false, true}));

    // A newer sign-in abandons the one still waiting; the newer one completes.
    auto older = watch(rig->browser->startAuth(false));
    QTRY_VERIFY(rig->browser->currentListener() != nullptr);
    rig->web.act = TestBrowser::Act::follow;
    // Starting a second sign-in while the first one waits gives the first a cancelled result. With
    // follow now set, the second one finishes.
    auto newer = watch(rig->browser->startAuth(false));
    WAIT_DONE(older, 20000);
    QVERIFY(older->value->isCancelled());
    WAIT_DONE(newer, 20000);
    QVERIFY(newer->value->isSuccess());
    QCOMPARE(rig->onTop.last(), true);

    // The notifier keeps a late cancelled result from overwriting the newer sign-in's state.
    // Signed out first: a signed-in start refreshes the profile in the background, and its late
    // answer would rightly report the account as signed in.
    awaitTask(rig->auth->logout());
    AuthNotifier notifier(*rig->auth, *rig->browser);
    awaitTask(notifier.loaded());
    rig->web.act = TestBrowser::Act::nothing;
    // signInWithBrowser gives an error code, or nothing on success. The abandoned first attempt
    // reports "sign_in_cancelled".
    auto one = watch(notifier.signInWithBrowser());
    QTRY_VERIFY(rig->browser->currentListener() != nullptr);
    auto two = watch(notifier.signInWithBrowser());
    WAIT_DONE(one, 20000);
    QCOMPARE(one->value->value_or(QString()), QStringLiteral("sign_in_cancelled"));
    // The stale result did not reset the state: the newer attempt is still shown as loading and
    // waiting for the browser.
    QCOMPARE(notifier.get().status, AuthStatus::loading);
    QVERIFY(notifier.get().waitingForBrowser);
    // Cancelling the newer attempt signs the user out without an error message.
    awaitTask(notifier.cancelSignIn());
    WAIT_DONE(two, 20000);
    QCOMPARE(notifier.get().status, AuthStatus::unauthenticated);
    QVERIFY(!notifier.get().waitingForBrowser);
    QVERIFY(!notifier.get().errorMessage);
}

void TestAuth::cancelAroundTheExchange()
{
    // Cancelled before the exchange answered: the answer's session is released, nothing kept.
    {
        TestStore store;
        auto rig = makeRig(store);
        BrowserAuthService *browser = rig->browser.get();
        AuthService *auth = rig->auth.get();
        // The replaced exchange starts a cancel without waiting for it and then runs the real
        // exchange, so the cancel lands while the exchange is in flight. mayStore is passed
        // through unchanged.
        browser->exchangeCode = [browser, auth](QString code, QString verifier,
                                                std::function<bool()> mayStore) -> QCoro::Task<AuthResult> {
            startDetached(browser->cancel());
            co_return co_await auth->exchangeCode(code, verifier, mayStore);
        };
        const AuthResult result = awaitTask(browser->startAuth(false));
        QVERIFY(result.isCancelled());
        // The session the exchange created is logged out with its own new access token. QTRY
        // because this happens after the result is returned.
        QTRY_COMPARE(requests(QStringLiteral("/api/auth/logout")).size(), 1);
        const QJsonObject logout = requests(QStringLiteral("/api/auth/logout")).first().toObject();
        QVERIFY(logout.value(QStringLiteral("authorization")).toString().startsWith(QLatin1String("Bearer at-")));
        QTRY_VERIFY(configureAuth(*m_service).value(QStringLiteral("sessions")).toArray().first().toObject().value(
            QStringLiteral("revoked")).toBool());
        QVERIFY(store.values.isEmpty());
    }
    // Reset between the two blocks, so the logout count in the second block starts from zero.
    m_service->reset();
    configureAuth(*m_service, {{QStringLiteral("auto_approve"), QStringLiteral("ada@corvane.test")}});
    // Cancelled after the exchange answered: the sign-in stands.
    {
        TestStore store;
        auto rig = makeRig(store);
        BrowserAuthService *browser = rig->browser.get();
        AuthService *auth = rig->auth.get();
        browser->exchangeCode = [browser, auth](QString code, QString verifier,
                                                std::function<bool()> mayStore) -> QCoro::Task<AuthResult> {
            // Here the cancel is only awaited after the exchange has answered, so the session is
            // kept and no logout is sent.
            AuthResult answered = co_await auth->exchangeCode(code, verifier, mayStore);
            co_await browser->cancel();
            co_return answered;
        };
        const AuthResult result = awaitTask(browser->startAuth(false));
        QVERIFY(result.isSuccess());
        QVERIFY(store.values.contains(QLatin1String(AuthService::refreshTokenKey)));
        QCOMPARE(requests(QStringLiteral("/api/auth/logout")).size(), 0);
    }
}

void TestAuth::accessTokenExpiryAndSingleRefresh()
{
    TestStore store;
    auto rig = makeRig(store);
    signIn(*rig);
    const QString first = store.values.value(QLatin1String(AuthService::accessTokenKey));
    const QDateTime expiry =
        QDateTime::fromString(store.values.value(QLatin1String(AuthService::expiresAtKey)), Qt::ISODateWithMs);
    QVERIFY(expiry.isValid());

    // At the very moment of expiry the token is still used.
    rig->auth->clock = [expiry] { return expiry.toLocalTime(); };
    QCOMPARE(awaitTask(rig->auth->getAccessToken()).value_or(QString()), first);
    QCOMPARE(requests(QStringLiteral("/api/auth/refresh")).size(), 0);

    // One second later: two callers at once share one refresh.
    rig->auth->clock = [expiry] { return expiry.addSecs(1); };
    // Both requests start before either one finishes. Only one refresh request may reach the
    // server, and both callers get its new token.
    auto a = watch(rig->auth->getAccessToken());
    auto b = watch(rig->auth->getAccessToken());
    WAIT_DONE(a, 20000);
    WAIT_DONE(b, 20000);
    QCOMPARE(requests(QStringLiteral("/api/auth/refresh")).size(), 1);
    const QString second = a->value->value_or(QString());
    QVERIFY(second.startsWith(QLatin1String("at-")));
    QVERIFY(second != first);
    QCOMPARE(b->value->value_or(QString()), second);
    QCOMPARE(store.values.value(QLatin1String(AuthService::accessTokenKey)), second);
    const QJsonObject refresh = requests(QStringLiteral("/api/auth/refresh")).first().toObject().value(
        QStringLiteral("body")).toObject();
    // The refresh request carries this device's id and the stored refresh token.
    QCOMPARE(refresh.value(QStringLiteral("deviceId")).toString(), rig->auth->deviceId());
    QVERIFY(refresh.value(QStringLiteral("refreshToken")).toString().startsWith(QLatin1String("rt-")));
}

void TestAuth::refreshRefusedSignsOut()
{
    TestStore store;
    auto rig = makeRig(store);
    signIn(*rig);
    AuthNotifier notifier(*rig->auth, *rig->browser);
    awaitTask(notifier.loaded());
    QCOMPARE(notifier.get().status, AuthStatus::authenticated);

    // The fake now refuses every session, and the clock moves two days ahead so the stored token
    // counts as expired and a refresh is tried.
    configureAuth(*m_service, {{QStringLiteral("revoke_all"), true}});
    rig->auth->clock = [] { return QDateTime::currentDateTime().addDays(2); };
    QCOMPARE(awaitTask(rig->auth->getAccessToken()), std::nullopt);
    // A refused refresh clears all four token entries and sets sessionExpired. The notifier then
    // shows the expiry message.
    QVERIFY(rig->auth->sessionExpired().get());
    for (const char *key : {AuthService::accessTokenKey, AuthService::refreshTokenKey, AuthService::expiresAtKey,
                            AuthService::issuedAtKey})
        QVERIFY2(!store.values.contains(QLatin1String(key)), key);
    // The profile stays; the state says why the user is signed out.
    QVERIFY(store.values.contains(QLatin1String(AuthService::profileKey)));
    QCOMPARE(notifier.get().status, AuthStatus::unauthenticated);
    QCOMPARE(notifier.get().errorMessage.value_or(QString()),
             QStringLiteral("Your session has expired. Please sign in again."));
    QVERIFY(std::holds_alternative<ProfileFetchSignedOut>(awaitTask(rig->auth->fetchProfile())));
    QCOMPARE(awaitTask(notifier.refreshProfile()), ProfileRefreshOutcome::signedOut);
}

void TestAuth::profileFetch()
{
    TestStore store;
    auto rig = makeRig(store);
    // Nothing stored: signed out, without a request.
    QVERIFY(std::holds_alternative<ProfileFetchSignedOut>(awaitTask(rig->auth->fetchProfile())));
    QCOMPARE(requests(QStringLiteral("/api/me")).size(), 0);

    // The fake's user has a numeric id and an extra "plan" key. The id is read as the string "42",
    // and the stored body keeps "plan".
    configureAuth(*m_service, {{QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), 42},
                                                                     {QStringLiteral("email"), QStringLiteral("x")},
                                                                     {QStringLiteral("plan"), QStringLiteral("pro")}}}});
    signIn(*rig);
    QSignalSpy updates(rig->auth.get(), &AuthService::profileUpdated);
    const ProfileFetchResult fetched = awaitTask(rig->auth->fetchProfile());
    QVERIFY(std::holds_alternative<ProfileFetched>(fetched));
    QCOMPARE(std::get<ProfileFetched>(fetched).user.id, QStringLiteral("42"));
    // Each successful fetch emits profileUpdated once.
    QCOMPARE(updates.size(), 1);
    // The body is kept as it came, other keys too.
    QVERIFY(store.values.value(QLatin1String(AuthService::profileKey)).contains(QStringLiteral("\"plan\"")));

    // A token the server no longer takes (still valid by its time here): one refresh, no second /api/me.
    configureAuth(*m_service, {{QStringLiteral("expire_all"), true}});
    const int before = requests(QStringLiteral("/api/me")).size();
    const ProfileFetchResult afterRefresh = awaitTask(rig->auth->fetchProfile());
    QVERIFY(std::holds_alternative<ProfileFetched>(afterRefresh));
    QCOMPARE(requests(QStringLiteral("/api/me")).size(), before + 1);
    // This is the rig's first refresh, so the count is exactly one.
    QCOMPARE(requests(QStringLiteral("/api/auth/refresh")).size(), 1);

    // Server trouble is "offline", never an error.
    for (const QJsonObject &fault :
         {QJsonObject{{QStringLiteral("status"), QJsonObject{{QStringLiteral("me"), 500}}}},
          QJsonObject{{QStringLiteral("status"), QJsonObject{}}, {QStringLiteral("raw"), QJsonObject{{QStringLiteral("me"), QStringLiteral("[]")}}}}}) {
        configureAuth(*m_service, fault);
        QVERIFY(std::holds_alternative<ProfileFetchOffline>(awaitTask(rig->auth->fetchProfile())));
    }
    // With raw answers cleared and refresh answering 503, a refreshProfile that needs a refresh
    // reports offline, not signed out.
    configureAuth(*m_service, {{QStringLiteral("raw"), QJsonObject{}}, {QStringLiteral("fail_times"), 1},
                               {QStringLiteral("status"), QJsonObject{{QStringLiteral("refresh"), 503}}}});
    configureAuth(*m_service, {{QStringLiteral("expire_all"), true}});
    AuthNotifier notifier(*rig->auth, *rig->browser);
    awaitTask(notifier.loaded());
    QCOMPARE(awaitTask(notifier.refreshProfile()), ProfileRefreshOutcome::offline);
}

void TestAuth::logoutRevokes()
{
    TestStore store;
    auto rig = makeRig(store);
    signIn(*rig);
    const QString access = store.values.value(QLatin1String(AuthService::accessTokenKey));
    AuthNotifier notifier(*rig->auth, *rig->browser);
    awaitTask(notifier.loaded());
    awaitTask(notifier.signOut());
    // After sign-out the notifier is back to a default-constructed state.
    QCOMPARE(notifier.get(), AuthState{});
    const QJsonArray logouts = requests(QStringLiteral("/api/auth/logout"));
    QCOMPARE(logouts.size(), 1);
    // The logout carries the stored access token as a bearer token and this device's id.
    QCOMPARE(logouts.first().toObject().value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer ") + access);
    QCOMPARE(logouts.first().toObject().value(QStringLiteral("x_device_id")).toString(), rig->auth->deviceId());
    QVERIFY(configureAuth(*m_service).value(QStringLiteral("sessions")).toArray().first().toObject().value(
        QStringLiteral("revoked")).toBool());
    // Unlike a refused refresh, sign-out also removes the cached profile, leaving the store empty.
    QVERIFY(store.values.isEmpty());
    QCOMPARE(awaitTask(rig->auth->getAccessToken()), std::nullopt);
}

void TestAuth::startupLoad()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Builds a store holding tokens the fake has never issued, an expiry one hour ahead, the given
    // issue time and a cached profile. Only the issue time changes between blocks.
    const auto storeWith = [&](const QDateTime &issued, const QString &cachedEmail) {
        TestStore store;
        store.values.insert(QLatin1String(AuthService::accessTokenKey), QStringLiteral("stale"));
        store.values.insert(QLatin1String(AuthService::refreshTokenKey), QStringLiteral("stale"));
        store.values.insert(QLatin1String(AuthService::expiresAtKey), now.addSecs(3600).toString(Qt::ISODate));
        store.values.insert(QLatin1String(AuthService::issuedAtKey), issued.toString(Qt::ISODate));
        store.values.insert(QLatin1String(AuthService::profileKey),
                            QStringLiteral("{\"id\":\"u-1\",\"email\":\"%1\"}").arg(cachedEmail));
        return store;
    };
    // Trusted (stored less than seven days ago): the cached profile at once.
    {
        // Issued 60 seconds less than seven days ago, inside the window where the cached profile
        // is shown without asking the server first.
        TestStore store = storeWith(now.addSecs(-(7 * 24 * 3600 - 60)), QStringLiteral("cached@corvane.test"));
        auto rig = makeRig(store);
        AuthNotifier notifier(*rig->auth, *rig->browser);
        awaitTask(notifier.loaded());
        QCOMPARE(notifier.get().status, AuthStatus::authenticated);
        QCOMPARE(notifier.get().user->email, QStringLiteral("cached@corvane.test"));
        // The silent refresh in the background: the server knows none of these tokens.
        QTRY_VERIFY_WITH_TIMEOUT(rig->auth->sessionExpired().get(), 20000);
        QCOMPARE(notifier.get().status, AuthStatus::unauthenticated);
    }
    // Seven days old: the cache is skipped and the server asked; its token is refused there and
    // the refresh token too, so the user is signed out.
    {
        // Exactly seven days old is outside the window. Loading asks /api/me once, and that
        // request fails along with the refresh.
        TestStore store = storeWith(now.addSecs(-7 * 24 * 3600), QStringLiteral("cached@corvane.test"));
        auto rig = makeRig(store);
        const int before = requests(QStringLiteral("/api/me")).size();
        AuthNotifier notifier(*rig->auth, *rig->browser);
        awaitTask(notifier.loaded());
        QCOMPARE(requests(QStringLiteral("/api/me")).size(), before + 1);
        QCOMPARE(notifier.get().status, AuthStatus::unauthenticated);
        QVERIFY(!notifier.get().user);
    }
    // Nothing stored.
    {
        TestStore store;
        auto rig = makeRig(store);
        AuthNotifier notifier(*rig->auth, *rig->browser);
        awaitTask(notifier.loaded());
        QCOMPARE(notifier.get(), AuthState{});
    }
    // A session from an earlier run: the next run starts signed in, with the server's profile
    // once the silent refresh has answered.
    {
        TestStore store;
        auto rig = makeRig(store);
        signIn(*rig);
        // A second rig on the same store stands for the next run of the program.
        auto again = makeRig(store);
        QSignalSpy updates(again->auth.get(), &AuthService::profileUpdated);
        AuthNotifier notifier(*again->auth, *again->browser);
        awaitTask(notifier.loaded());
        QCOMPARE(notifier.get().status, AuthStatus::authenticated);
        QCOMPARE(notifier.get().user->email, QStringLiteral("ada@corvane.test"));
        // The background refresh replaces the cached profile with the server's, which emits
        // profileUpdated once.
        QTRY_COMPARE_WITH_TIMEOUT(updates.size(), 1, 20000);
    }
}

void TestAuth::migrationFromPlainPreferences()
{
    {
        // The block scope ends the QSettings object, which writes these values to the file before
        // AuthService reads it.
        QSettings plain(m_ini, QSettings::IniFormat);
        plain.setValue(QStringLiteral("auth_access_token"), QStringLiteral("legacy-access"));
        plain.setValue(QStringLiteral("auth_refresh_token"), QStringLiteral("legacy-refresh"));
        plain.setValue(QStringLiteral("auth_token_expires_at"), QDateTime::currentDateTime().addSecs(600).toString(Qt::ISODate));
        plain.setValue(QStringLiteral("auth_token_issued_at"), QDateTime::currentDateTime().toString(Qt::ISODate));
        plain.setValue(QStringLiteral("auth_user_profile"), QStringLiteral("{\"id\":1,\"email\":\"old@corvane.test\"}"));
        // An unrelated key that the migration must leave in place.
        plain.setValue(QStringLiteral("theme"), QStringLiteral("dark"));
    }
    // The keyring is missing: nothing moves, the flag stays unset, the next operation tries again.
    TestStore store;
    store.mode = TestStore::Mode::absent;
    auto rig = makeRig(store);
    // With the keyring absent the plain values are not moved and not used, so there is no valid
    // session.
    QVERIFY(!awaitTask(rig->auth->hasValidSession()));
    QVERIFY(g_log.filter(QStringLiteral("Secure-storage migration skipped (keychain unavailable): ")).size() >= 1);
    QVERIFY(iniText(m_ini).contains(QStringLiteral("legacy-access")));
    // auth_migrated_to_secure is left unset, so the next run tries the migration again.
    QVERIFY(!QSettings(m_ini, QSettings::IniFormat).contains(QStringLiteral("auth_migrated_to_secure")));

    // The keyring is back (a later run): everything moves, the plain copies are gone.
    store.mode = TestStore::Mode::working;
    auto later = makeRig(store);
    QVERIFY(awaitTask(later->auth->hasValidSession()));
    // Each value keeps its plain-preferences key name in the secure store.
    QCOMPARE(store.values.value(QStringLiteral("auth_access_token")), QStringLiteral("legacy-access"));
    // The numeric id 1 from the old profile is read as the string "1".
    QCOMPARE(awaitTask(later->auth->getCachedProfile())->id, QStringLiteral("1"));
    const QString ini = iniText(m_ini);
    QVERIFY2(!ini.contains(QStringLiteral("legacy")) && !ini.contains(QStringLiteral("auth_user_profile")),
             qPrintable(ini));
    QVERIFY(ini.contains(QStringLiteral("theme=dark")));
    QCOMPARE(QSettings(m_ini, QSettings::IniFormat).value(QStringLiteral("auth_migrated_to_secure")).toString(),
             QStringLiteral("true"));
    // Once done, never again: later plain values are left alone.
    QSettings(m_ini, QSettings::IniFormat).setValue(QStringLiteral("auth_refresh_token"), QStringLiteral("other"));
    auto third = makeRig(store);
    QVERIFY(awaitTask(third->auth->hasRefreshToken()));
    // With the flag set, the later plain value "other" is not migrated, and the secure copy keeps
    // "legacy-refresh".
    QCOMPARE(store.values.value(QStringLiteral("auth_refresh_token")), QStringLiteral("legacy-refresh"));
    QSettings(m_ini, QSettings::IniFormat).remove(QStringLiteral("auth_refresh_token"));
}

void TestAuth::keyringFailures_data()
{
    QTest::addColumn<int>("mode");
    // Both keyring failures are expected to behave the same.
    QTest::newRow("absent") << int(TestStore::Mode::absent);
    QTest::newRow("locked") << int(TestStore::Mode::locked);
}

void TestAuth::keyringFailures()
{
    QFETCH(int, mode);
    TestStore store;
    store.mode = TestStore::Mode(mode);
    auto rig = makeRig(store);
    AuthNotifier notifier(*rig->auth, *rig->browser);
    awaitTask(notifier.loaded());
    QCOMPARE(notifier.get().status, AuthStatus::unauthenticated);

    // The sign-in still works for this run, and the user is told it will not last.
    const std::optional<QString> code = awaitTask(notifier.signInWithBrowser());
    QVERIFY(!code);
    QCOMPARE(notifier.get().status, AuthStatus::authenticated);
    QCOMPARE(rig->auth->secureStoreNotice().get(), AuthService::sessionOnlyText());
    // Exactly one warning is logged for the failed store, and the store stays empty.
    QVERIFY(g_log.filter(QStringLiteral("Failed to store session (keychain unavailable): ")).size() == 1);
    QVERIFY(store.values.isEmpty());
    // The session lives in memory for this run: a token is returned and the profile fetch
    // succeeds.
    const std::optional<QString> token = awaitTask(rig->auth->getAccessToken());
    QVERIFY(token && token->startsWith(QLatin1String("at-")));
    QVERIFY(std::holds_alternative<ProfileFetched>(awaitTask(rig->auth->fetchProfile())));
    // Signing out works too; the keyring's refusal is only logged.
    awaitTask(notifier.signOut());
    QCOMPARE(awaitTask(rig->auth->getAccessToken()), std::nullopt);
    // Sign-out still sends the logout request once, even though clearing the keyring fails.
    QCOMPARE(requests(QStringLiteral("/api/auth/logout")).size(), 1);
    // A restart with the same keyring starts signed out.
    auto restart = makeRig(store);
    AuthNotifier next(*restart->auth, *restart->browser);
    awaitTask(next.loaded());
    QCOMPARE(next.get().status, AuthStatus::unauthenticated);
}

void TestAuth::accountStateForTheScreens()
{
    // A default AuthState maps to a default AccountState.
    AuthState state;
    QCOMPARE(AuthProviders::accountStateOf(state), AccountState{});
    // The fields in order: status, user, error message, and whether the browser is being waited
    // for.
    state = {AuthStatus::loading, std::nullopt, std::nullopt, true};
    AccountState expected;
    expected.status = AccountState::Status::loading;
    expected.waitingForBrowser = true;
    QCOMPARE(AuthProviders::accountStateOf(state), expected);
    state = {AuthStatus::error, std::nullopt, QStringLiteral("Could not open browser. Please try again."), false};
    expected = {};
    expected.status = AccountState::Status::error;
    expected.message = QStringLiteral("Could not open browser. Please try again.");
    QCOMPARE(AuthProviders::accountStateOf(state), expected);
    // An authenticated state with a user maps to signed in, with the user's e-mail.
    state = {AuthStatus::authenticated, UserProfile{QStringLiteral("1"), QStringLiteral("ada@corvane.test")},
             std::nullopt, false};
    const AccountState signedIn = AuthProviders::accountStateOf(state);
    QVERIFY(signedIn.signedIn());
    QCOMPARE(*signedIn.email, QStringLiteral("ada@corvane.test"));
}

// Creates the application object and runs the private slots in their declared order.
QTEST_MAIN(TestAuth)
#include "test_auth.moc"
