// The enhancement dialog in a real window on a real X server, driven by real key presses and
// clicks (xdotool), over the real helper with steered generated models.
#include "../inference/engine_fixture.h"
#include "core/telemetry.h"
#include "enhancement/enhancement_modal.h"
#include "enhancement/enhancement_providers.h"
#include "enhancement/glow_border_overlay.h"
#include "inference/inference_providers.h"
#include "inference/model_loader.h"
#include "recorded_replies.h"
#include "settings/app_theme.h"
#include "steered_model.h"
#include "support/tasks.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The timeout, in milliseconds, for every wait on the real engine: 120000 ms is two minutes.
constexpr int engineMs = 120000;

// Keeps tracked events in order. These tests read names() and the very last event.
struct RecordingSink : TelemetrySink {
    void track(const QString &event, const QVariantMap &properties) override { events.append({event, properties}); }
    QStringList names() const
    {
        QStringList out;
        for (const auto &event : events)
            out << event.first;
        return out;
    }
    QList<QPair<QString, QVariantMap>> events;
};

// A stand-in for the palette window: a rounded frame that hosts the dialog, with the glow ring
// around it.
class PaletteWindow : public QWidget {
public:
    // The window is the frame plus a margin on every side, leaving room for the glow ring outside
    // the frame.
    PaletteWindow()
    {
        setWindowTitle(QStringLiteral("Corvane enhancement test"));
        resize(680 + 2 * margin, 420 + 2 * margin);
        frame = new QWidget(this);
        frame->setGeometry(margin, margin, 680, 420);
        frame->setAutoFillBackground(true);
        // The frame gets a margin-free layout so that open() can add the dialog to it through
        // frame->layout().
        new QVBoxLayout(frame);
        frame->layout()->setContentsMargins(0, 0, 0, 0);
        glow = new GlowBorderOverlay(this);
        glow->surround(frame);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), currentColors().background.darker(110));
    }
    static constexpr int margin = 28;
    QWidget *frame;
    GlowBorderOverlay *glow;
};

// Runs xdotool and waits up to 10 s for it. A failed QVERIFY or QCOMPARE here returns only from
// this helper, although the failure is still recorded for the test.
void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

void clickOn(QWidget *widget)
{
    // Global coordinates are used because xdotool moves the real pointer on the screen.
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// With CORVANE_SCREENSHOT_DIR set, the whole screen is saved there as `name`.png.
void screenshot(const QString &name)
{
    // Without the variable set, nothing is captured. With it, the window gets 400 ms to repaint
    // before the whole screen is saved.
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(400);
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 dir + QLatin1Char('/') + name + QStringLiteral(".png")});
}

} // namespace

class TestEnhancementWindow : public QObject {
    Q_OBJECT

private:
    // Owns everything one dialog needs. `modal` is not owned here; it lives inside the window's
    // frame. `record` can be changed mid-test to switch models.
    struct Session {
        std::optional<InstalledModel> record;
        RecordingSink sink;
        std::unique_ptr<InferenceProviders> inference;
        std::unique_ptr<EnhancementProviders> enhancement;
        std::unique_ptr<PaletteWindow> window;
        EnhancementModal *modal = nullptr;
        QStringList calls;
    };

    std::unique_ptr<Session> open(std::optional<InstalledModel> record, const QString &prompt)
    {
        auto s = std::make_unique<Session>();
        s->record = record;
        // The providers' lambdas capture this raw pointer. The Session lives on the heap, so the
        // pointer stays valid when the unique_ptr is returned.
        Session *raw = s.get();
        s->inference = std::make_unique<InferenceProviders>(
            // A copy: QCoro moves from an lvalue handed to co_return.
            [raw]() -> QCoro::Task<std::optional<InstalledModel>> { co_return std::optional(raw->record); });
        // The record is read on every call, so assigning s->record later also changes the model
        // that is reported.
        s->enhancement = std::make_unique<EnhancementProviders>(s->inference.get(), &s->sink,
                                                                [raw] { return raw->record; });
        s->window = std::make_unique<PaletteWindow>();
        EnhancementViewCallbacks callbacks;
        callbacks.onClose = [raw] { raw->calls << QStringLiteral("close"); };
        callbacks.onAccept = [raw](const QString &text) { raw->calls << QStringLiteral("accept:") + text; };
        callbacks.onSaveToLibrary = [raw](const QString &text) { raw->calls << QStringLiteral("save:") + text; };
        callbacks.onAcceptAndSave = [raw](const QString &text) { raw->calls << QStringLiteral("accept_saved:") + text; };
        callbacks.onOpenModelSettings = [raw] { raw->calls << QStringLiteral("model_settings"); };
        QWidget *view = s->enhancement->enhancementViewFactoryProvider()->createEnhancementView(
            prompt, QStringLiteral("selection"), callbacks, s->window->frame);
        s->modal = qobject_cast<EnhancementModal *>(view);
        // Adding the view to the frame's layout reparents it, so the window owns and lays out the
        // dialog.
        s->window->frame->layout()->addWidget(view);
        s->window->show();
        s->window->glow->setActive(true);
        s->window->activateWindow();
        // QVERIFY returns from the enclosing function, which must return void. The lambda lets
        // open() return a value, and a failure here leaves only the lambda.
        [&] { QVERIFY(QTest::qWaitForWindowActive(s->window.get())); }();
        return s;
    }

private slots:
    // The whole class is skipped when the engine or xdotool is missing.
    void initTestCase()
    {
        if (!engineAvailable())
            QSKIP("corvane-engine or make-test-model is not built (no llama.cpp runtime)");
        if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0)
            QSKIP("xdotool is not installed");
        useBuiltEngine();
        // Builds a steered model in the temporary folder. An empty path gives nullopt, which the
        // QVERIFY below rejects.
        const auto make = [this](const char *name, const QString &reply) {
            const QString path = makeSteeredModel(m_dir, QString::fromLatin1(name), reply);
            return path.isEmpty() ? std::optional<InstalledModel>() : std::optional(recordFor(path, QString::fromLatin1(name)));
        };
        m_manager = make("manager.gguf", managerReply);
        m_inventing = make("inventing.gguf", inventingReply);
        m_random = make("random.gguf", QString());
        QVERIFY(m_manager && m_inventing && m_random);
    }

    // A real Return key press lands on the accept button, which has focus once the comparison
    // shows.
    void acceptWithEnterInTheLightLook()
    {
        applyToApplication(AppTheme::lightFor(AppThemeOption::light));
        auto s = open(m_manager, managerPrompt);
        QTRY_COMPARE_WITH_TIMEOUT(s->modal->session().phase(), ModalPhase::comparison, engineMs);
        QTRY_VERIFY(s->modal->findChild<QWidget *>(QStringLiteral("acceptButton"))->hasFocus());
        QCOMPARE(s->modal->findChild<QWidget *>(QStringLiteral("enhancedColumn"))
                     ->findChild<QPlainTextEdit *>(QStringLiteral("columnText"))
                     ->toPlainText(),
                 managerEnhanced);
        // The enhanced column's counter shows the text's length followed by " chars".
        QCOMPARE(s->modal->findChild<QWidget *>(QStringLiteral("enhancedColumn"))
                     ->findChild<QLabel *>(QStringLiteral("charCount"))
                     ->text(),
                 QString::number(managerEnhanced.size()) + QStringLiteral(" chars"));
        QVERIFY(s->modal->session().wordsWritten() > 0);
        screenshot(QStringLiteral("enhancement-comparison-light"));
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_COMPARE(s->calls, QStringList{QStringLiteral("accept:") + managerEnhanced});
        QCOMPARE(s->sink.names(), (QStringList{QStringLiteral("enhance_started"), QStringLiteral("enhance_completed"),
                                               QStringLiteral("enhance_resolved")}));
        // The last event, the resolution, names the model by its file name.
        QCOMPARE(s->sink.events.last().second.value(QStringLiteral("model_id")).toString(), QStringLiteral("manager.gguf"));
    }

    void saveWithCtrlSInTheDarkLook()
    {
        applyToApplication(AppTheme::darkFor(AppThemeOption::dark));
        auto s = open(m_manager, managerPrompt);
        QTRY_COMPARE_WITH_TIMEOUT(s->modal->session().phase(), ModalPhase::comparison, engineMs);
        QTRY_VERIFY(s->modal->findChild<QWidget *>(QStringLiteral("acceptButton"))->hasFocus());
        screenshot(QStringLiteral("enhancement-comparison-dark"));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")});
        QTRY_COMPARE(s->calls, QStringList{QStringLiteral("save:") + managerEnhanced});
    }

    // The first model's reply is unusable and ends in the error view. The loaded model is then
    // swapped before the retry.
    void retryAfterAnUnusableReply()
    {
        applyToApplication(AppTheme::darkFor(AppThemeOption::dark));
        auto s = open(m_inventing, inventingPrompt);
        QTRY_COMPARE_WITH_TIMEOUT(s->modal->session().phase(), ModalPhase::error, engineMs);
        QVERIFY(s->sink.names().contains(QStringLiteral("enhance_step_parse_fallback")));
        auto *tryAgain = s->modal->findChild<QWidget *>(QStringLiteral("tryAgainButton"));
        QTRY_VERIFY(tryAgain->hasFocus());
        screenshot(QStringLiteral("enhancement-error-dark"));
        // The user installs a better model meanwhile; the next attempt uses it.
        awaitTask(s->inference->modelLoaderProvider()->swap(*m_manager), engineMs);
        // Updating the record after the swap has finished makes the next attempt, and its
        // telemetry, use the manager model.
        s->record = m_manager;
        clickOn(tryAgain);
        QTRY_COMPARE_WITH_TIMEOUT(s->modal->session().phase(), ModalPhase::comparison, engineMs);
        QCOMPARE(s->modal->session().result()->enhanced.isEmpty(), false);
        QCOMPARE(s->modal->session().attemptCount(), 2);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_COMPARE(s->calls, QStringList{QStringLiteral("close")});
    }

    void escapeWhileTheModelWrites()
    {
        applyToApplication(AppTheme::lightFor(AppThemeOption::light));
        auto s = open(m_random, managerPrompt);
        auto *words = s->modal->findChild<QLabel *>(QStringLiteral("wordsWritten"));
        // Waits until the loading view shows its counter with at least two words, so Esc lands
        // while the model is still writing.
        QTRY_VERIFY_WITH_TIMEOUT(words->isVisible() && s->modal->session().wordsWritten() >= 2, engineMs);
        QVERIFY(words->text().endsWith(QStringLiteral(" words written")));
        screenshot(QStringLiteral("enhancement-loading-light"));
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_COMPARE(s->calls, QStringList{QStringLiteral("close")});
        QCOMPARE(s->sink.names(), (QStringList{QStringLiteral("enhance_started"), QStringLiteral("enhance_cancelled")}));
        // The helper stopped: the same model serves the next request at once.
        delete s->modal;
        // Runs a fresh step directly against the same strategy, using a new token that is
        // cancelled after the third piece. Exactly three pieces must arrive, and the step must end
        // within engineMs.
        auto *strategy = s->enhancement->enhancementStrategyProvider();
        CancellationToken next;
        int pieces = 0;
        auto step = watch(strategy->step(EnhanceConversation::startingWith(managerPrompt), next, [&](const QString &) {
            if (++pieces == 3)
                next.cancel();
        }));
        WAIT_DONE(step, engineMs);
        QCOMPARE(pieces, 3);
    }

    // With no model record, the attempt fails with the no-model error. Clicking change-model then
    // reaches the host, and the telemetry's model_id is "unknown".
    void noModelLeadsToModelSettings()
    {
        applyToApplication(AppTheme::lightFor(AppThemeOption::light));
        auto s = open(std::nullopt, managerPrompt);
        QTRY_COMPARE_WITH_TIMEOUT(s->modal->session().phase(), ModalPhase::error, engineMs);
        QCOMPARE(s->modal->findChild<QLabel *>(QStringLiteral("errorTitle"))->text(),
                 QStringLiteral("No local model available"));
        QCOMPARE(s->modal->findChild<QLabel *>(QStringLiteral("errorMessage"))->text(),
                 QStringLiteral("No local model is available. Open Settings to pick or reinstall one."));
        auto *changeModel = s->modal->findChild<QWidget *>(QStringLiteral("changeModelButton"));
        QVERIFY(changeModel->isVisible());
        screenshot(QStringLiteral("enhancement-no-model-light"));
        clickOn(changeModel);
        QTRY_COMPARE(s->calls, QStringList{QStringLiteral("model_settings")});
        QCOMPARE(s->sink.events.last().second.value(QStringLiteral("model_id")).toString(), QStringLiteral("unknown"));
    }

private:
    QTemporaryDir m_dir;
    std::optional<InstalledModel> m_manager, m_inventing, m_random;
};

QTEST_MAIN(TestEnhancementWindow)
#include "test_enhancement_window.moc"
