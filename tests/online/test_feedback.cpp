// Sending feedback: the service against the local fake account service, and the dialog in a
// real window on the test X server, opened from the palette as the tray and About open it.

#include "online_fake.h"

#include "core/app_exception.h"
#include "core/telemetry.h"
#include "dialogs/toast.h"
#include "library/library_providers.h"
#include "online/api_client.h"
#include "online/feedback_modal.h"
#include "online/feedback_service.h"
#include "palette/command_palette_screen.h"
#include "palette/command_palette_state.h"
#include "palette/search_providers.h"
#include "settings/app_theme.h"

#include "support/tasks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::testing;

namespace {
// Used both to build the endpoint and to pick this service's requests out of the fake's request
// log.
const QString feedbackPath = QStringLiteral("/api/feedback");

// Turns each tracked event into one string, so whole sequences can be compared as string lists.
class RecordingSink : public TelemetrySink {
public:
    void track(const QString &event, const QVariantMap &properties) override
    {
        QStringList parts{event};
        // QVariantMap is ordered by key, so properties always come out alphabetically. For
        // example, outcome comes before surface in "feedback_submitted outcome=sent surface=tray",
        // whatever order they were added in.
        for (auto it = properties.begin(); it != properties.end(); ++it)
            parts.append(it.key() + QLatin1Char('=') + it.value().toString());
        events.append(parts.join(QLatin1Char(' ')));
    }
    QStringList events;
};

FeedbackService::AccessTokenSource token(std::optional<QString> value)
{
    // Every call yields the same captured value; nullopt plays the signed-out user, as in the
    // "signed out" row.
    return [value]() -> QCoro::Task<std::optional<QString>> { co_return value; };
}

// "sent", or the failure's message and what the user is told.
QString outcome(FeedbackService &service, const QString &text)
{
    // Folds the result into one string so a data row can check both texts at once. A failure
    // becomes its message, " | ", then the user message, or nothing after the bar if there is
    // none.
    try {
        awaitTask(service.submit(text));
        return QStringLiteral("sent");
    } catch (const AppException &error) {
        return error.message() + QStringLiteral(" | ") + error.userMessage().value_or(QString());
    }
}

void screenshot(QWidget *window, const QString &name)
{
    // The directory comes from a build-time macro, and the file name is built by joining string
    // literals.
    QDir().mkpath(QStringLiteral(CORVANE_SCREENSHOT_DIR));
    QVERIFY(window->grab().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}
} // namespace

// The fake service lives for the whole run; the client and feedback service are rebuilt for each
// test. The palette objects exist only in tests that call openPalette.
class TestFeedback : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<FeedbackService> m_service;
    RecordingSink m_sink;

    std::unique_ptr<QTemporaryDir> m_libraryDir;
    std::unique_ptr<LibraryProviders> m_library;
    std::unique_ptr<SearchProviders> m_search;
    std::unique_ptr<CommandPaletteScreenState> m_state;
    std::unique_ptr<QWidget> m_window;
    CommandPaletteScreen *m_screen = nullptr;

    QUrl endpoint() const { return m_fake->url(feedbackPath); }

    // The palette in a window of its real size, opening feedback as the shell wires it.
    void openPalette(FeedbackService &service)
    {
        // Each call gets a fresh library database in its own temporary directory.
        m_libraryDir = std::make_unique<QTemporaryDir>();
        m_library = std::make_unique<LibraryProviders>(m_libraryDir->filePath(QStringLiteral("corvane.db")));
        m_search = std::make_unique<SearchProviders>(*m_library, m_sink);
        PaletteHost host;
        // Hiding the window does nothing, so the palette stays in the test window when a command
        // would hide it.
        host.hideWindow = []() -> QCoro::Task<void> { co_return; };
        m_state = std::make_unique<CommandPaletteScreenState>(*m_library, *m_search, m_sink, host);
        m_window = std::make_unique<QWidget>();
        m_window->setWindowFlags(Qt::FramelessWindowHint);
        m_window->resize(680, 420);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        PaletteViews views;
        // The service is captured by reference, so it has to stay alive for as long as the palette
        // can open the dialog.
        views.feedback = [this, &service](const QString &surface, QWidget *over) {
            FeedbackModal::open(service, &m_sink, surface, over);
        };
        m_screen = new CommandPaletteScreen(*m_state, views, m_window.get());
        layout->addWidget(m_screen);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Activated so keyboard focus can reach the search field and the dialog's text field.
        m_window->activateWindow();
    }

    // Null when there is no palette or no dialog. The dialog is a child of the screen and
    // disappears once closed, which the tests poll with !modal().
    FeedbackModal *modal() const { return m_screen ? m_screen->findChild<FeedbackModal *>() : nullptr; }
    // Both helpers dereference modal(), so they are only called while the dialog is open.
    QPlainTextEdit *field() const { return modal()->findChild<QPlainTextEdit *>(QStringLiteral("feedbackField")); }
    QAbstractButton *button(const char *name) const
    {
        return modal()->findChild<QAbstractButton *>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        // Test mode keeps standard paths apart from the user's real directories.
        QStandardPaths::setTestModeEnabled(true);
        m_root = std::make_unique<QTemporaryDir>();
        m_fake = std::make_unique<FakeService>(m_root->path());
        QVERIFY(m_fake->isRunning());
    }

    void init()
    {
        applyToApplication(AppTheme::lightFor(AppThemeOption::light));
        m_fake->reset();
        // Every fake setting goes back to its default: status 204, no raw body, no token override,
        // no delay and no failures. A data row that changes one setting then cannot affect the
        // next row.
        configureOnline(*m_fake, {{QStringLiteral("feedback_status"), 204},
                                  {QStringLiteral("feedback_raw"), QJsonValue::Null},
                                  {QStringLiteral("feedback_token"), QJsonValue::Null},
                                  {QStringLiteral("delay_ms"), 0},
                                  {QStringLiteral("fail_times"), 0}});
        m_client = std::make_unique<ApiClient>();
        m_service = std::make_unique<FeedbackService>(m_client.get(), endpoint());
        // Each test starts signed in with token-1; submitAgainstTheService then replaces it from
        // its data row.
        m_service->setAccessTokenSource(token(QStringLiteral("token-1")));
        m_sink.events.clear();
    }

    void cleanup()
    {
        // The toast is dismissed so Toast::current in the next test can only come from that test.
        Toast::dismiss();
        // The window and screen go before the state, providers and library they use, and the
        // service goes before the client it was built with.
        m_window.reset();
        m_screen = nullptr;
        m_state.reset();
        m_search.reset();
        m_library.reset();
        m_libraryDir.reset();
        m_service.reset();
        m_client.reset();
    }

    void submitAgainstTheService_data()
    {
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<std::optional<QString>>("accessToken");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("requests");
        const std::optional<QString> signedIn = QStringLiteral("token-1");
        QTest::newRow("sent") << QJsonObject{} << signedIn << 30000 << "sent" << 1;
        // Both messages carry the HTTP status, for example 503.
        QTest::newRow("server error") << QJsonObject{{"feedback_status", 503}} << signedIn << 30000
                                      << "Feedback submission failed: 503 | The feedback service answered with an error (503)."
                                      << 1;
        // A 200 with a body that does not parse as JSON fails just like an error status and
        // reports 200.
        QTest::newRow("malformed answer") << QJsonObject{{"feedback_status", 200}, {"feedback_raw", "{\"ok\": tru"}}
                                          << signedIn << 30000
                                          << "Feedback submission failed: 200 | The feedback service answered with an error (200)."
                                          << 1;
        // The fake is set to expect another token, so token-1 is refused with 401 and the user is
        // asked to sign in again.
        QTest::newRow("token refused") << QJsonObject{{"feedback_token", "another"}} << signedIn << 30000
                                       << "Feedback submission failed: 401 | Your session has ended. Sign in again under Settings → Account."
                                       << 1;
        // With no token, submit fails before any request is sent, so the fake records 0 requests.
        QTest::newRow("signed out") << QJsonObject{} << std::optional<QString>() << 30000
                                    << "Not authenticated | You're signed out. Sign in under Settings → Account to send feedback."
                                    << 0;
        // The 3000 ms delay is longer than the 500 ms timeout, so the client cancels and the
        // request is reported as not answered in time.
        QTest::newRow("slow service") << QJsonObject{{"delay_ms", 3000}} << signedIn << 500
                                      << "Feedback could not be sent: Operation canceled | The feedback service did not answer in time."
                                      << 1;
    }

    void submitAgainstTheService()
    {
        QFETCH(QJsonObject, settings);
        QFETCH(std::optional<QString>, accessToken);
        QFETCH(int, timeoutMs);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        configureOnline(*m_fake, settings);
        m_service->setAccessTokenSource(token(accessToken));
        m_service->setTimeoutMs(timeoutMs);
        QCOMPARE(outcome(*m_service, QStringLiteral("The search misses prompts with accents")), expected);
        // The slow answer is logged once it has been written.
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(*m_fake, feedbackPath).size(), requests, 10000);
        if (requests == 0)
            return;
        // Only the first logged request is checked; each row expects at most one.
        const QJsonObject request = requestsFor(*m_fake, feedbackPath).first().toObject();
        QCOMPARE(request.value("method").toString(), QString("POST"));
        QCOMPARE(request.value("authorization").toString(), QString("Bearer token-1"));
        QCOMPARE(request.value("content_type").toString(), QString("application/json"));
        QVERIFY(!request.value("x_app_version").toString().isEmpty());
        QCOMPARE(request.value("x_platform").isString(), true);
        // The JSON body holds the text and "main" as the app screen.
        QCOMPARE(request.value("body").toObject(),
                 (QJsonObject{{"body", "The search misses prompts with accents"}, {"appScreen", "main"}}));
    }

    void offWithoutAnAddressSendsNothing()
    {
        // An empty address turns the service off, and submit then fails without sending anything.
        FeedbackService off(m_client.get(), QUrl());
        off.setAccessTokenSource(token(QStringLiteral("token-1")));
        QVERIFY(!off.isOn());
        QCOMPARE(outcome(off, QStringLiteral("hello")),
                 QStringLiteral("Feedback service is off | ") + FeedbackService::offText());

        openPalette(off);
        m_state->showFeedbackModalFromTray();
        QTRY_VERIFY(modal() && modal()->isVisible());
        // The off message is shown as soon as the dialog opens, before anything is typed.
        QCOMPARE(modal()->errorText(), FeedbackService::offText());
        QTest::keyClicks(field(), "Something to say");
        QVERIFY(!button("feedbackSend")->isEnabled());
        // Ctrl+Return is the keyboard way to send; while the service is off it starts nothing
        // either.
        QTest::keyClick(field(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!modal()->isSending());
        screenshot(m_window.get(), "feedback-off-light");
        QCOMPARE(requestsFor(*m_fake, feedbackPath).size(), 0);
    }

    void sendIsEnabledOnlyForTextWithinTheLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("counter");
        QTest::newRow("empty") << QString() << false << "0 / 5000";
        // The counter counts every character, blanks included: seven characters give "7 / 5000",
        // yet blank text cannot be sent.
        QTest::newRow("spaces and new lines") << QStringLiteral("   \n\t  ") << false << "7 / 5000";
        QTest::newRow("text") << QStringLiteral("  Love it ") << true << "10 / 5000";
        // 5000 characters is the largest length that can still be sent; 5001 disables Send.
        QTest::newRow("at the limit") << QString(5000, QLatin1Char('a')) << true << "5000 / 5000";
        QTest::newRow("over the limit") << QString(5001, QLatin1Char('a')) << false << "5001 / 5000";
    }

    void sendIsEnabledOnlyForTextWithinTheLimit()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, counter);
        openPalette(*m_service);
        m_state->showFeedbackModalFromTray();
        QTRY_VERIFY(modal() && field()->hasFocus());
        field()->setPlainText(text);
        QCOMPARE(button("feedbackSend")->isEnabled(), enabled);
        QCOMPARE(modal()->findChild<QLabel *>(QStringLiteral("feedbackCounter"))->text(), counter);
        // Nothing is cut away: an over-long text stays for the user to shorten.
        QCOMPARE(field()->toPlainText(), text);
        // send() is called directly, so the same rules hold even without the button: only enabled
        // text starts sending.
        modal()->send();
        QCOMPARE(modal()->isSending(), enabled);
        // A send that succeeds closes the dialog; a refused one leaves the fake with no requests.
        if (enabled)
            QTRY_VERIFY(!modal());
        else
            QCOMPARE(requestsFor(*m_fake, feedbackPath).size(), 0);
    }

    void sentFromTheTrayClosesAndThanks()
    {
        openPalette(*m_service);
        m_state->showFeedbackModalFromTray();
        QTRY_VERIFY(modal() && field()->hasFocus());
        QCOMPARE(modal()->surface(), QStringLiteral("tray"));
        // The typed text has blanks at both ends; the request checked below carries it trimmed.
        QTest::keyClicks(field(), "  The palette could remember my last folder.  ");
        screenshot(m_window.get(), "feedback-draft-light");
        QTest::mouseClick(button("feedbackSend"), Qt::LeftButton);
        QTRY_VERIFY(!modal());
        QVERIFY(Toast::current());
        QCOMPARE(Toast::current()->type, ToastType::success);
        QCOMPARE(Toast::current()->message, QStringLiteral("Thanks for your feedback!"));
        const QJsonArray requests = requestsFor(*m_fake, feedbackPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().toObject().value("body").toObject().value("body").toString(),
                 QStringLiteral("The palette could remember my last folder."));
        // Exactly two events, both tagged with the tray surface the dialog was opened from.
        QCOMPARE(m_sink.events, (QStringList{"feedback_opened surface=tray",
                                             "feedback_submitted outcome=sent surface=tray"}));
    }

    void serverErrorKeepsTheTextAndSaysWhy()
    {
        configureOnline(*m_fake, {{"feedback_status", 503}});
        // The dark theme only changes how the error screenshot looks.
        applyToApplication(AppTheme::darkFor(AppThemeOption::dark));
        openPalette(*m_service);
        m_state->showFeedbackModal(QStringLiteral("about"));
        QTRY_VERIFY(modal() && field()->hasFocus());
        QTest::keyClicks(field(), "Export drops my folder colours");
        QTest::keyClick(field(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(modal()->isSending());
        // While the request is in flight, Cancel is disabled.
        QVERIFY(!button("feedbackCancel")->isEnabled());
        QTRY_VERIFY(!modal()->isSending());
        // After a failure the text is kept, the error is shown in the dialog and as a toast, and
        // Send and focus come back for a retry.
        QCOMPARE(field()->toPlainText(), QStringLiteral("Export drops my folder colours"));
        QCOMPARE(modal()->errorText(), QStringLiteral("The feedback service answered with an error (503)."));
        QVERIFY(Toast::current());
        QCOMPARE(Toast::current()->type, ToastType::error);
        QCOMPARE(Toast::current()->message, QStringLiteral("Couldn't send feedback — please try again"));
        QVERIFY(button("feedbackSend")->isEnabled());
        QVERIFY(field()->hasFocus());
        screenshot(m_window.get(), "feedback-error-dark");

        // The service recovers: the same text goes on a second try.
        configureOnline(*m_fake, {{"feedback_status", 204}});
        // The second try sends the same text, so the fake ends with two requests: the failed one
        // and the sent one.
        QTest::mouseClick(button("feedbackSend"), Qt::LeftButton);
        QTRY_VERIFY(!modal());
        QCOMPARE(requestsFor(*m_fake, feedbackPath).size(), 2);
        QCOMPARE(m_sink.events, (QStringList{"feedback_opened surface=about",
                                             "feedback_submitted outcome=failed surface=about",
                                             "feedback_submitted outcome=sent surface=about"}));
    }

    void closingRecordsTheDraft_data()
    {
        QTest::addColumn<QString>("text");
        // true closes with Escape, false with the close icon; had_draft in the expected event
        // tells a real draft from blanks only.
        QTest::addColumn<bool>("escape"); // else the close icon
        QTest::addColumn<QString>("dismissed");
        QTest::newRow("escape with a draft") << "half a thought" << true << "feedback_dismissed had_draft=true surface=tray";
        // Three spaces count as no draft.
        QTest::newRow("close icon, blank") << "   " << false << "feedback_dismissed had_draft=false surface=tray";
    }

    void closingRecordsTheDraft()
    {
        QFETCH(QString, text);
        QFETCH(bool, escape);
        QFETCH(QString, dismissed);
        openPalette(*m_service);
        // Focus in the search field is checked first, so the check after closing shows that focus
        // was given back.
        QTRY_VERIFY(m_screen->searchField()->hasFocus());
        m_state->showFeedbackModalFromTray();
        QTRY_VERIFY(modal() && field()->hasFocus());
        QTest::keyClicks(field(), text);
        // Other keys stay in the dialog and never close it.
        QTest::keyClick(field(), Qt::Key_Return);
        // Return and Ctrl+Q are handled inside the dialog, which stays open after both.
        QTest::keyClick(field(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(modal() && modal()->isVisible());
        if (escape)
            QTest::keyClick(field(), Qt::Key_Escape);
        else
            QTest::mouseClick(button("feedbackClose"), Qt::LeftButton);
        QTRY_VERIFY(!modal());
        // The palette has the keyboard again, as before the dialog opened.
        QTRY_VERIFY(m_screen->searchField()->hasFocus());
        // Only the opening and the dismissal are recorded, and nothing reaches the service.
        QCOMPARE(m_sink.events, (QStringList{"feedback_opened surface=tray", dismissed}));
        QCOMPARE(requestsFor(*m_fake, feedbackPath).size(), 0);
    }

    void aboutOpensTheDialog()
    {
        openPalette(*m_service);
        m_state->showAboutModal();
        QAbstractButton *sendFeedback = nullptr;
        // The assignment sits inside the poll, so the loop repeats until the About dialog's button
        // exists, then keeps it for the click.
        QTRY_VERIFY((sendFeedback = m_screen->findChild<QAbstractButton *>(QStringLiteral("aboutSendFeedback"))));
        QTRY_VERIFY(sendFeedback->isVisible());
        QTest::mouseClick(sendFeedback, Qt::LeftButton);
        QTRY_VERIFY(modal() && modal()->isVisible());
        QCOMPARE(modal()->surface(), QStringLiteral("about"));
        // A second request brings the same dialog forward instead of stacking another.
        m_state->showFeedbackModalFromTray();
        // A second request from the tray reuses the open dialog: only one exists, and no
        // placeholder is left in the screen.
        QCOMPARE(m_screen->findChildren<FeedbackModal *>().size(), 1);
        QVERIFY(m_screen->findChild<QWidget *>(QStringLiteral("feedbackPlaceholder")) == nullptr);
        const QRect card = modal()->card()->geometry();
        // The dialog's card stays within its size limits and fits inside the dialog's own area.
        QVERIFY(card.width() <= FeedbackModal::maxWidth && card.height() <= FeedbackModal::maxHeight);
        QVERIFY(modal()->rect().contains(card));
        screenshot(m_window.get(), "feedback-about-light");
    }
};

QTEST_MAIN(TestFeedback)
#include "test_feedback.moc"
