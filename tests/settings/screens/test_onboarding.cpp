// The first-run flow on its own: which pages there are, what Skip does from each, completion that
// waits for a model, the close button and Escape that only hide the window, the usage-data answer
// stored on "Continue", the try-it text travelling to the enhancement view and back, and every
// page in each theme with no label cut short (pictures in screen-shots/ of the build folder).

#include "core/installed_model.h"
#include "dialogs/controls/action_button.h"
#include "settings/app_theme.h"
#include "settings/onboarding_notifier.h"
#include "settings/preferences_service.h"
#include "settings/screens/onboarding_screen.h"
#include "settings/screens/screen_pieces.h"
#include "settings/settings_providers.h"
#include "support/tasks.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using Step = OnboardingStep;

// Registers QList<OnboardingStep> with Qt's meta-type system so a list of steps can be carried
// inside a QVariant.
Q_DECLARE_METATYPE(QList<corvane::OnboardingStep>)

namespace {
// Builds an installed model with every shown field set. Storing it through the preferences is what
// lets the flow's completion go through in completionWaitsForAModel.
InstalledModel someModel()
{
    InstalledModel model;
    model.modelId = QStringLiteral("local-tiny");
    model.installPath = QStringLiteral("/tmp/tiny.gguf");
    // Both timestamps take the same instant, in UTC.
    model.installedAt = model.lastVerifiedAt = QDateTime::currentDateTimeUtc();
    model.bytes = 10;
    model.sha256 = QString(64, QLatin1Char('0'));
    return model;
}

// Visible labels whose text does not fit the room they were given.
QStringList clippedLabels(QWidget *root)
{
    QStringList out;
    // findChildren searches recursively, so labels nested at any depth inside root are checked.
    for (QLabel *label : root->findChildren<QLabel *>()) {
        // Labels hidden relative to root and empty labels are skipped: they have no text that
        // could overflow.
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        // A wrapping label fits when the height it needs at its current width is within its
        // height. A single-line label fits when its preferred width is within its width. For
        // example, a sizeHint width of 220 in a 200-wide label is reported.
        const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                            : label->sizeHint().width() <= label->width();
        if (!fits)
            out << label->text().left(40);
    }
    return out;
}

// Several pages can hold buttons with the same object name. Taking the first visible match picks
// the one on the page now shown. Returns nullptr when none of them is visible.
QAbstractButton *button(QWidget *root, const QString &name)
{
    for (auto *b : root->findChildren<QAbstractButton *>(name))
        if (b->isVisible())
            return b;
    return nullptr;
}
} // namespace

class TestOnboarding : public QObject {
    Q_OBJECT

private slots:
    // Every test starts from the light theme unless it applies its own. pagesInEachTheme changes
    // the application-wide theme per row.
    void initTestCase() { applyToApplication(AppTheme::lightFor(AppThemeOption::light)); }

    void pagesLeaveOutSignInWithoutAnAccountService()
    {
        // With an account service there is one page more than the six pages listed for the local
        // flow.
        QCOMPARE(onboardingSteps(true).size(), 7);
        const QList<Step> local = onboardingSteps(false);
        QCOMPARE(local, (QList<Step>{Step::welcome, Step::keybindings, Step::features, Step::telemetryConsent,
                                     Step::modelPicker, Step::tryIt}));
    }

    // withSignIn picks the page list and from is an index into it. early is the answer to "may the
    // flow finish now". goesTo is the expected page index. In both lists index 3 is the usage-data
    // page; in the local list 4 is the model picker and 5 is try-it.
    void skip_data()
    {
        QTest::addColumn<bool>("withSignIn");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("early");
        QTest::addColumn<bool>("finishes");
        QTest::addColumn<int>("goesTo"); // -1: stays
        // Without sign-in, from the welcome page (0) and unable to finish, Skip lands on index 3,
        // the usage-data question.
        QTest::newRow("welcome, nothing yet: to the usage-data page") << false << 0 << false << false << 3;
        QTest::newRow("features, nothing yet: to the usage-data page") << true << 2 << false << false << 3;
        QTest::newRow("welcome, can finish: finishes") << true << 0 << true << true << -1;
        // From the usage-data page, even when finishing early is allowed, Skip neither finishes
        // nor moves.
        QTest::newRow("usage data is mandatory") << false << 3 << true << false << -1;
        QTest::newRow("sign-in is mandatory") << true << 4 << true << false << -1;
        QTest::newRow("model page is mandatory") << false << 4 << true << false << -1;
        QTest::newRow("try-it without a model: nothing") << false << 5 << false << false << -1;
        QTest::newRow("try-it with a model: finishes") << false << 5 << true << true << -1;
    }

    // skipFrom is checked on its own, with no widgets, so every page/flag combination can be
    // tabled.
    void skip()
    {
        QFETCH(bool, withSignIn);
        QFETCH(int, from);
        QFETCH(bool, early);
        QFETCH(bool, finishes);
        QFETCH(int, goesTo);
        const SkipOutcome outcome = skipFrom(onboardingSteps(withSignIn), from, early);
        QCOMPARE(outcome.finish, finishes);
        // An empty goTo becomes -1 through value_or, so the "stays" rows compare -1 with -1.
        QCOMPARE(outcome.goTo.value_or(-1), goesTo);
    }

    void completionWaitsForAModel()
    {
        // A real ini file in a temporary directory. Constructing a new PreferencesService on the
        // same path reads what was written to disk, not in-memory state.
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("corvane.ini"));
        PreferencesService preferences(ini);
        OnboardingNotifier onboarding(&preferences);
        QCOMPARE(onboarding.status(), OnboardingStatus::notStarted);
        onboarding.startOnboarding();
        // With no installed model, completion leaves the flow in progress and stores nothing.
        awaitTask(onboarding.completeOnboarding());
        QVERIFY(onboarding.isInProgress());
        QVERIFY(!PreferencesService(ini).hasCompletedOnboarding());

        // Once a model is stored, the same completion call succeeds and is written to the file.
        awaitTask(preferences.setInstalledModel(someModel()));
        awaitTask(onboarding.completeOnboarding());
        QCOMPARE(onboarding.status(), OnboardingStatus::completed);
        QVERIFY(PreferencesService(ini).hasCompletedOnboarding());
        // A fresh notifier over the same preferences starts out completed, so its status comes
        // from the stored flag.
        QCOMPARE(OnboardingNotifier(&preferences).status(), OnboardingStatus::completed);

        // A replay is in progress again, from the first page.
        QSignalSpy restarted(&onboarding, &OnboardingNotifier::restarted);
        // Starting again after completion emits restarted exactly once.
        onboarding.startOnboarding();
        QVERIFY(onboarding.isInProgress());
        QCOMPARE(restarted.count(), 1);
    }

    void enhanceShortcutTakesOnlyATextThatIsNotBlank()
    {
        // A notifier without preferences is enough here: only the text properties are exercised.
        OnboardingNotifier onboarding;
        // With no pending text at all, taking it leaves enhanceText unset.
        onboarding.takePendingEnhanceText();
        QVERIFY(!onboarding.enhanceText().get());
        // Whitespace and a newline alone count as blank and are not taken either.
        onboarding.pendingEnhanceText().set(QStringLiteral("   \n"));
        onboarding.takePendingEnhanceText();
        QVERIFY(!onboarding.enhanceText().get());
        onboarding.pendingEnhanceText().set(QStringLiteral("Write a haiku"));
        onboarding.takePendingEnhanceText();
        QCOMPARE(onboarding.enhanceText().get(), std::optional<QString>(QStringLiteral("Write a haiku")));
    }

    void closeAndEscapeOnlyHide()
    {
        QTemporaryDir dir;
        PreferencesService preferences(dir.filePath(QStringLiteral("corvane.ini")));
        SettingsProviders settings(&preferences);
        SettingsServices services;
        services.preferences = &preferences;
        services.settings = &settings;
        OnboardingNotifier onboarding(&preferences);
        onboarding.startOnboarding();
        int closed = 0;
        int finished = 0;
        OnboardingScreen::Inputs inputs;
        // Counters record each call of the screen's hooks. Finishing and skipping to the end share
        // one counter, so either path would show up.
        inputs.onCloseWindow = [&] { ++closed; };
        inputs.onFinish = inputs.onSkipToEnd = [&] { ++finished; };
        // The flow can never finish early here, so Skip from the early pages goes to the
        // usage-data page instead of ending the flow.
        inputs.canFinishEarly = [] { return false; };
        OnboardingScreen screen(services, onboarding, inputs);
        screen.resize(680, 600);
        screen.show();
        // Keys are delivered only to the active window, so waiting for exposure alone would not be
        // enough.
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        // The page's button has the keyboard, so Enter goes on at once.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "onboardingContinue");
        // Tab does not stop on the close button: Escape is the keyboard's way to it.
        QAbstractButton *close = button(&screen, QStringLiteral("onboardingClose"));
        // Focus is checked after each of six Tab presses, so it never lands on the close button at
        // any step.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != close);
        }
        // The key goes to whatever holds focus. Escape still reaches the screen and calls the
        // close hook.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(closed, 1);
        QTest::mouseClick(button(&screen, QStringLiteral("onboardingClose")), Qt::LeftButton);
        QCOMPARE(closed, 2);
        // Neither Escape nor the close button finished the flow or changed its status.
        QCOMPARE(finished, 0);
        QVERIFY(onboarding.isInProgress());

        // Enter on "Get Started", then Skip from the shortcuts page: the usage-data question.
        QAbstractButton *start = button(&screen, QStringLiteral("onboardingContinue"));
        // Focus is put on the button explicitly, so Return goes to it after the clicks above.
        start->setFocus();
        QTest::keyClick(start, Qt::Key_Return);
        QTRY_COMPARE(screen.currentStep(), Step::keybindings);
        QVERIFY(screen.skipLink()->isVisible());
        QTest::mouseClick(static_cast<QAbstractButton *>(screen.skipLink()), Qt::LeftButton);
        QTRY_COMPARE(screen.currentStep(), Step::telemetryConsent);
        // The Skip link is hidden on the usage-data page, matching the "usage data is mandatory"
        // row of skip.
        QVERIFY(!screen.skipLink()->isVisible());
        QCOMPARE(finished, 0);

        // "Continue" with the switch left off stores a refusal, and moves on.
        QVERIFY(!preferences.getTelemetryConsent());
        // Every page can carry a button with this object name. Looking inside the current page
        // picks the right one, and QTRY waits until that page has it.
        QTRY_VERIFY(button(screen.page(screen.currentIndex()), QStringLiteral("onboardingContinue")));
        QTest::mouseClick(button(screen.page(screen.currentIndex()), QStringLiteral("onboardingContinue")),
                          Qt::LeftButton);
        // Consent was unset before. Continue with the switch off stores an explicit false rather
        // than leaving it empty.
        QTRY_COMPARE(preferences.getTelemetryConsent(), std::optional<bool>(false));
        QTRY_COMPARE(screen.currentStep(), Step::modelPicker);

        // A replay from the tray starts again at the welcome page.
        onboarding.startOnboarding();
        // Not a QTRY: startOnboarding moves the open screen back to the welcome page at once.
        QCOMPARE(screen.currentStep(), Step::welcome);
    }

    void tryItTextGoesToTheEnhancementAndBack()
    {
        OnboardingNotifier onboarding;
        onboarding.startOnboarding();
        SettingsServices services;
        OnboardingScreen::Inputs inputs;
        // The frame hosts the screen and puts the enhancement view over it when the notifier asks
        // for one.
        OnboardingFrame frame(services, onboarding, nullptr, inputs);
        frame.resize(680, 600);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        OnboardingScreen *screen = frame.screen();
        screen->goTo(screen->steps().indexOf(Step::tryIt), false);
        auto *field = screen->page(screen->currentIndex())->findChild<QPlainTextEdit *>();
        QVERIFY(field);
        // Reaching try-it seeds the pending text with a default prompt that the field shows.
        QVERIFY(onboarding.pendingEnhanceText().get()->startsWith(QStringLiteral("Help me write a professional email")));
        // Editing the field writes through to the notifier's pending text straight away.
        field->setPlainText(QStringLiteral("Plan a team offsite"));
        QCOMPARE(onboarding.pendingEnhanceText().get(), std::optional<QString>(QStringLiteral("Plan a team offsite")));

        // The enhance shortcut: a view over the flow while the text is being enhanced.
        onboarding.takePendingEnhanceText();
        QTRY_VERIFY(frame.enhancementView() && frame.enhancementView()->isVisible());
        // Clearing enhanceText makes the frame drop the view, so enhancementView() becomes null.
        onboarding.enhanceText().set(std::nullopt);
        QTRY_VERIFY(!frame.enhancementView());

        // An accepted result replaces the field's text, caret at the end.
        onboarding.enhancedResult().set(QStringLiteral("You are a planner. Plan a two-day team offsite."));
        QCOMPARE(field->toPlainText(), QStringLiteral("You are a planner. Plan a two-day team offsite."));
        QCOMPARE(field->textCursor().position(), field->toPlainText().size());
        QCOMPARE(onboarding.pendingEnhanceText().get(), std::optional<QString>(field->toPlainText()));
        // The result is consumed once it is applied: the notifier's value is cleared after the
        // field takes it.
        QVERIFY(!onboarding.enhancedResult().get());
    }

    // dark chooses between darkFor and lightFor. The system option is run as a light desktop.
    void pagesInEachTheme_data()
    {
        QTest::addColumn<AppThemeOption>("option");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << AppThemeOption::light << false;
        QTest::newRow("dark") << AppThemeOption::dark << true;
        QTest::newRow("light minimal") << AppThemeOption::lightMinimal << false;
        QTest::newRow("dark minimal") << AppThemeOption::darkMinimal << true;
        QTest::newRow("system (light desktop)") << AppThemeOption::system << false;
    }

    void pagesInEachTheme()
    {
        QFETCH(AppThemeOption, option);
        QFETCH(bool, dark);
        // The theme is applied before the screen is built, so every widget is created in that
        // look.
        applyToApplication(dark ? AppTheme::darkFor(option) : AppTheme::lightFor(option));
        QTemporaryDir dir;
        PreferencesService preferences(dir.filePath(QStringLiteral("corvane.ini")));
        SettingsProviders settings(&preferences);
        SettingsServices services;
        services.preferences = &preferences;
        services.settings = &settings;
        OnboardingNotifier onboarding(&preferences);
        onboarding.startOnboarding();
        OnboardingScreen screen(services, onboarding, {});
        screen.resize(680, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // Spaces in the row name become hyphens for file names, e.g. "light minimal" becomes
        // "light-minimal".
        const QString theme = QString(QTest::currentDataTag()).replace(' ', '-');
        for (int i = 0; i < screen.steps().size(); ++i) {
            screen.goTo(i, false);
            QTRY_VERIFY(screen.page(i) && screen.page(i)->isVisible());
            // A short pause gives the page time to paint before it is grabbed.
            QTest::qWait(50);
            // The file name carries the theme, the 1-based page number and the page's object name.
            // For example, the second page in the dark row is
            // "onboarding-dark-2-<objectName>.png".
            const QString shot = QStringLiteral(CORVANE_SCREENSHOT_DIR "/onboarding-%1-%2-%3.png")
                                     .arg(theme)
                                     .arg(i + 1)
                                     .arg(screen.page(i)->objectName());
            // A failed save, such as a missing screenshot folder, fails the test.
            QVERIFY(screen.grab().save(shot));
            // Only the current page's labels are checked, against the room they were laid out with
            // at 680 by 600.
            const QStringList clipped = clippedLabels(screen.page(i));
            QVERIFY2(clipped.isEmpty(), qPrintable(shot + QStringLiteral(": ") + clipped.join(QStringLiteral(" | "))));
        }
    }
};

QTEST_MAIN(TestOnboarding)
#include "test_onboarding.moc"
