// The root application's route choice and screens, in a real window.

#include "core/telemetry.h"
#include "palette/command_palette_screen.h"
#include "shell/app_container.h"
#include "shell/corvane_app.h"
#include "support/tasks.h"

#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace corvane;
using namespace corvane::testing;

namespace {
// Discards every event, so the container has a telemetry sink without recording anything.
class NullSink : public TelemetrySink {
public:
    void track(const QString &, const QVariantMap &) override {}
};

// The getter captures the cell by reference, so the cell must outlive the app. The fixture's
// member cells do.
RouteInput inputOf(Cell<bool> &cell)
{
    return {&cell, [&cell] { return cell.get(); }};
}
} // namespace

class TestCorvaneApp : public QObject {
    Q_OBJECT
private:
    NullSink m_sink;
    std::unique_ptr<AppContainer> m_container;
    std::unique_ptr<QWidget> m_window;
    CorvaneApp *m_app = nullptr;
    // The three watched route inputs. Tests flip them to drive the app between screens.
    Cell<bool> m_update{false};
    Cell<bool> m_recovery{false};
    Cell<bool> m_onboarding{false};

private slots:
    // Points standard paths at test locations so the app does not touch a user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // Cleared before the app is built, so every test starts on the palette route.
        m_update.set(false);
        m_recovery.set(false);
        m_onboarding.set(false);
        m_container = std::make_unique<AppContainer>(nullptr, nullptr, &m_sink);
        m_window = std::make_unique<QWidget>();
        // The window's starting size. finishingOnboardingRunsItsStepsInOrder expects the app to
        // return to 680x420 when onboarding ends.
        m_window->resize(680, 420);
        // Parented to the window, so the app is deleted along with it.
        m_app = new CorvaneApp(*m_container, m_window.get());
        m_app->setRouteInputs(inputOf(m_update), inputOf(m_recovery), inputOf(m_onboarding));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first, so the app it owns is destroyed while the container the app was
        // given still exists.
        m_window.reset();
        m_container.reset();
    }

    // Priority runs from update to recovery to onboarding, with the palette as the default when
    // none applies.
    void routeChoiceTakesTheFirstThatApplies_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<AppRoute>("route");
        QTest::newRow("nothing") << false << false << false << AppRoute::palette;
        QTest::newRow("onboarding") << false << false << true << AppRoute::onboarding;
        QTest::newRow("recovery over onboarding") << false << true << true << AppRoute::recovery;
        QTest::newRow("update over everything") << true << true << true << AppRoute::updateRequired;
        QTest::newRow("update over onboarding") << true << false << true << AppRoute::updateRequired;
    }

    void routeChoiceTakesTheFirstThatApplies()
    {
        QFETCH(bool, update);
        QFETCH(bool, recovery);
        QFETCH(bool, onboarding);
        QFETCH(AppRoute, route);
        QCOMPARE(chooseRoute(update, recovery, onboarding), route);
    }

    void screensFollowTheWatchedValues()
    {
        QCOMPARE(m_app->route(), AppRoute::palette);
        QVERIFY(qobject_cast<CommandPaletteScreen *>(m_app->currentScreen()));
        CommandPaletteScreenState *palette = m_app->commandPaletteState();
        QVERIFY(palette);

        // Onboarding replaces the palette, and the shell's calls into the palette find nothing.
        m_onboarding.set(true);
        QCOMPARE(m_app->route(), AppRoute::onboarding);
        QCOMPARE(m_app->currentScreen()->objectName(), QString("OnboardingWrapper"));
        QVERIFY(!m_app->commandPaletteState());

        // An update becoming required replaces onboarding.
        m_update.set(true);
        QCOMPARE(m_app->route(), AppRoute::updateRequired);
        QCOMPARE(m_app->currentScreen()->objectName(), QString("UpdateRequiredWrapper"));

        m_update.set(false);
        m_onboarding.set(false);
        m_recovery.set(true);
        QCOMPARE(m_app->currentScreen()->objectName(), QString("RecoveryPlaceholder"));
        // Installing a factory while recovery is showing replaces the placeholder straight away.
        m_app->setRecoveryScreenFactory([](QWidget *parent) {
            auto *screen = new QWidget(parent);
            screen->setObjectName("ModelRecovery");
            return screen;
        });
        QCOMPARE(m_app->currentScreen()->objectName(), QString("ModelRecovery"));

        // Back on the palette, its state is the same object as before.
        m_recovery.set(false);
        QCOMPARE(m_app->route(), AppRoute::palette);
        // The same pointer shows that the palette's state object is kept across route switches and
        // is not rebuilt.
        QCOMPARE(m_app->commandPaletteState(), palette);
    }

    // Fake shell actions record their calls. Entering onboarding must resize the window to
    // 680x600. Finishing must run the four steps in this order, and leaving onboarding must
    // restore the starting size.
    void finishingOnboardingRunsItsStepsInOrder()
    {
        QStringList steps;
        QList<QSize> sizes;
        CorvaneApp::ShellActions actions;
        // Each recorded size is appended, so the window's size history can be checked in order.
        actions.setWindowSize = [&sizes](QSize size) -> QCoro::Task<void> {
            sizes.append(size);
            co_return;
        };
        const auto step = [&steps](const char *name) {
            return [&steps, name]() -> QCoro::Task<void> {
                steps.append(name);
                co_return;
            };
        };
        actions.setAlwaysOnTop = step("onTop");
        actions.initAccessibilityServices = step("accessibility");
        actions.completeOnboarding = step("complete");
        actions.hideWindow = step("hide");
        m_app->setShellActions(actions);

        m_onboarding.set(true);
        // The resize happens asynchronously after the route change, so the check is retried until
        // it arrives.
        QTRY_COMPARE(sizes, QList<QSize>{QSize(680, 600)});
        awaitTask(m_app->finishOnboarding());
        QCOMPARE(steps, (QStringList{"onTop", "accessibility", "complete", "hide"}));
        // Completion without an installed model leaves onboarding in progress: still its screen.
        QCOMPARE(m_app->route(), AppRoute::onboarding);
        m_onboarding.set(false);
        // Leaving onboarding brings the window back to the size set in init.
        QCOMPARE(sizes.last(), QSize(680, 420));
    }
};

QTEST_MAIN(TestCorvaneApp)
#include "test_corvane_app.moc"
