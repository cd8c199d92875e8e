// The onboarding's sign-in page in a real window, driven by clicks: the waiting box with its
// Cancel link while the browser is out, moving on once signed in, the failure's message, and the
// keyring notice. The account service is the local fake; pictures go to screen-shots/.

#include "online/auth_screen.h"
#include "online/auth_service.h"
#include "online_fake.h"
#include "support/tasks.h"
#include "test_store.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::testing;

// Each slot gets a fresh AuthService, browser service, notifier and window from init, while one
// fake account service serves the whole run. cleanup destroys the window before the services, and
// the notifier before the browser and auth services it was built from.
class TestAuthScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void signInWaitsThenMovesOn();
    void failureIsShownAndCancelGoesBack();
    void keyringNoticeIsShown();

private:
    // What is on screen now (replaced parts are hidden at once and deleted later).
    template <typename T>
    T *shown(const QString &name)
    {
        // findChildren also returns parts the screen has hidden but not yet deleted, so only a
        // visible match counts. A null result means nothing of that name is on screen, which lets
        // QTRY_VERIFY poll until the part appears.
        for (T *child : m_screen->findChildren<T *>(name))
            if (child->isVisible())
                return child;
        return nullptr;
    }
    QAbstractButton *button(const char *name) { return shown<QAbstractButton>(QLatin1String(name)); }
    bool waitingShown() { return shown<QWidget>(QStringLiteral("authWaiting")) != nullptr; }
    void picture(const QString &name);

    // Created once in initTestCase and only reset in init, so its server keeps running across
    // slots. It keeps its files under m_root.
    std::unique_ptr<FakeService> m_service;
    QTemporaryDir m_root;
    // Holds the ini file handed to each AuthService; the directory lives as long as the test
    // object.
    QTemporaryDir m_home;
    TestStore m_store;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<BrowserAuthService> m_browser;
    std::unique_ptr<AuthNotifier> m_notifier;
    std::unique_ptr<QWidget> m_window;
    AuthScreen *m_screen = nullptr;
    // Every address the browser hook was asked to open, in order. The tests follow the first one
    // as the browser would and read the query of the last one.
    QList<QUrl> m_opened;
    // What the browser hook returns; false makes sign-in fail as if no browser could be opened.
    bool m_browserOpens = true;
    // Counts calls of the screen's move-on callback; 1 means the screen went past sign-in exactly
    // once.
    int m_nexts = 0;
    // Fetches an opened address in place of the user's browser.
    QNetworkAccessManager m_web;
};

void TestAuthScreen::initTestCase()
{
    m_service = std::make_unique<FakeService>(m_root.path());
    QVERIFY(m_service->isRunning());
}

void TestAuthScreen::init()
{
    // Reset, then reconfigured with the auto_approve entry, so following the opened address
    // completes sign-in with no page to fill in.
    m_service->reset();
    configureAuth(*m_service, {{QStringLiteral("auto_approve"), QStringLiteral("ada@corvane.test")}});
    // A new store, so the absent mode set by keyringNoticeIsShown does not carry over into later
    // slots.
    m_store = TestStore{};
    m_opened.clear();
    // Cleared here because failureIsShownAndCancelGoesBack sets the hook to fail.
    m_browserOpens = true;
    m_nexts = 0;
    m_auth = std::make_unique<AuthService>(m_home.filePath(QStringLiteral("corvane.ini")), QUrl(m_service->base()),
                                           &m_store);
    m_browser = std::make_unique<BrowserAuthService>(*m_auth);
    // The browser is "out" until the test follows the address it was given.
    m_browser->openBrowser = [this](const QUrl &url) {
        m_opened.append(url);
        return m_browserOpens;
    };
    m_notifier = std::make_unique<AuthNotifier>(*m_auth, *m_browser);
    // Waits for the notifier's first load before building the screen, so each test starts from the
    // loaded signed-out state.
    awaitTask(m_notifier->loaded());
    m_window = std::make_unique<QWidget>();
    m_window->resize(680, 600);
    auto *layout = new QVBoxLayout(m_window.get());
    // The screen is parented to the window, so resetting m_window in cleanup destroys it. m_screen
    // is therefore valid only between init and cleanup.
    m_screen = new AuthScreen(*m_notifier, [this] { ++m_nexts; }, m_window.get());
    layout->addWidget(m_screen);
    m_window->show();
    // Clicks and visibility checks need the window mapped on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestAuthScreen::cleanup()
{
    // The window and its screen go first, while the notifier they use still exists. Any browser
    // wait still open is then cancelled before the services are destroyed.
    m_window.reset();
    awaitTask(m_browser->cancel());
    m_notifier.reset();
    m_browser.reset();
    m_auth.reset();
}

void TestAuthScreen::picture(const QString &name)
{
    // Resolved against the current working directory, which is created if it does not exist yet.
    const QString dir = QDir::current().filePath(QStringLiteral("screen-shots"));
    QDir().mkpath(dir);
    m_window->grab().save(dir + QStringLiteral("/auth-") + name + QStringLiteral(".png"));
}

void TestAuthScreen::signInWaitsThenMovesOn()
{
    // Polled because the buttons are filled in only after the notifier's state reaches the screen.
    QTRY_VERIFY(button("authSignIn"));
    QTRY_VERIFY(button("authCreateAccount"));
    picture(QStringLiteral("signed-out"));
    QTest::mouseClick(button("authSignIn"), Qt::LeftButton);
    QTRY_COMPARE(m_opened.size(), 1);
    QTRY_VERIFY(waitingShown());
    QTRY_VERIFY(button("authCancel"));
    // While waiting, the sign-in button is replaced by the waiting box, so no visible sign-in
    // button remains.
    QVERIFY(!button("authSignIn"));
    QVERIFY(m_notifier->get().waitingForBrowser);
    picture(QStringLiteral("waiting"));

    // The user signs in in the browser: the fake's page sends the browser to our callback.
    QNetworkReply *reply = m_web.get(QNetworkRequest(m_opened.first()));
    // The GET plays the browser and the fake's page sends it on to the app's callback. The reply
    // deletes itself once finished.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // Allows up to 20 s because the round trip goes through the fake service and the local
    // callback.
    QTRY_COMPARE_WITH_TIMEOUT(m_nexts, 1, 20000);
    QCOMPARE(m_notifier->get().status, AuthStatus::authenticated);
    QVERIFY(!waitingShown());
    QVERIFY(m_screen->message().isEmpty());

    // "Create account" asks for the sign-up page.
    QTRY_VERIFY(button("onboardingContinue"));
    // After the signed-in Continue button has been seen, signing out brings back the signed-out
    // buttons for the second half.
    awaitTask(m_notifier->signOut());
    QTRY_VERIFY(button("authCreateAccount"));
    QTest::mouseClick(button("authCreateAccount"), Qt::LeftButton);
    QTRY_COMPARE(m_opened.size(), 2);
    // The same browser hook is used for both buttons, so only the mode=signup query item tells the
    // sign-up request apart.
    QCOMPARE(QUrlQuery(m_opened.last()).queryItemValue(QStringLiteral("mode")), QStringLiteral("signup"));
}

void TestAuthScreen::failureIsShownAndCancelGoesBack()
{
    // The hook now fails, so the click ends in the failure message instead of the waiting box.
    m_browserOpens = false;
    QTest::mouseClick(button("authSignIn"), Qt::LeftButton);
    auto *message = m_screen->findChild<QLabel *>(QStringLiteral("authMessage"));
    QTRY_COMPARE(message->text(), QStringLiteral("Could not open browser. Please try again."));
    QVERIFY(message->isVisible());
    QTRY_VERIFY(button("authSignIn"));
    // A failed sign-in must not move the onboarding on.
    QCOMPARE(m_nexts, 0);
    picture(QStringLiteral("failed"));

    // A new try clears the message; Cancel ends the wait quietly and brings the buttons back.
    m_browserOpens = true;
    // The hook succeeds again, and starting a new wait hides the earlier message.
    QTest::mouseClick(button("authSignIn"), Qt::LeftButton);
    QTRY_VERIFY(waitingShown());
    QVERIFY(message->isHidden());
    QTest::mouseClick(button("authCancel"), Qt::LeftButton);
    QTRY_VERIFY(button("authSignIn"));
    QTRY_COMPARE(m_notifier->get().status, AuthStatus::unauthenticated);
    // A short extra wait gives any late update after Cancel time to bring the waiting box or
    // message back before the checks.
    QTest::qWait(100);
    QVERIFY(!waitingShown());
    QVERIFY(message->isHidden());
    QCOMPARE(m_nexts, 0);
    // Cancel also leaves no callback listener behind.
    QCOMPARE(m_browser->currentListener(), nullptr);
}

void TestAuthScreen::keyringNoticeIsShown()
{
    // With no keyring available, a completed sign-in is kept only for the session, which the
    // notice must say.
    m_store.mode = TestStore::Mode::absent;
    auto *notice = m_screen->findChild<QLabel *>(QStringLiteral("authStorageNotice"));
    QTest::mouseClick(button("authSignIn"), Qt::LeftButton);
    QTRY_COMPARE(m_opened.size(), 1);
    QNetworkReply *reply = m_web.get(QNetworkRequest(m_opened.first()));
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QTRY_COMPARE_WITH_TIMEOUT(m_nexts, 1, 20000);
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->text(), AuthService::sessionOnlyText());
    picture(QStringLiteral("session-only"));
}

QTEST_MAIN(TestAuthScreen)
#include "test_auth_screen.moc"
