// The enhancement dialog's flow, keys and telemetry, driven through the widget with a scripted
// strategy so each outcome can be placed exactly; the real engine drives it in the GUI test.
#include "core/telemetry.h"
#include "dialogs/toast.h"
#include "enhancement/enhancement_failure.h"
#include "enhancement/enhancement_modal.h"
#include "inference/inference_exceptions.h"
#include "inference/latch.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <variant>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Keeps every tracked event in arrival order, so a test can check both the sequence of event names
// and the properties of any one of them.
struct RecordingSink : TelemetrySink {
    void track(const QString &event, const QVariantMap &properties) override { events.append({event, properties}); }
    // Duplicates are kept and order is preserved, so comparing against a whole list checks which
    // events fired, how often and in what order.
    QStringList names() const
    {
        QStringList out;
        for (const auto &[name, properties] : events)
            out << name;
        return out;
    }
    // Scans from the newest event, so a repeated event yields its latest properties. A name never
    // tracked yields an empty map, and value() on it gives a null QVariant that reads as empty, 0
    // or false.
    QVariantMap last(const QString &name) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->first == name)
                return it->second;
        return {};
    }
    QList<QPair<QString, QVariantMap>> events;
};

// One scripted attempt: the pieces it streams, then its outcome. With `hold`, it waits for the
// latch (or the token) before finishing.
struct Script {
    QStringList pieces;
    // Either the step the attempt returns or the exception it rethrows once its pieces have
    // streamed.
    std::variant<FinalStep, std::exception_ptr> outcome;
    // Null means the attempt finishes as soon as its pieces are sent.
    std::shared_ptr<Latch> hold;
};

// Consumes one queued script per step() call, front first, so a test queues one script for each
// attempt it expects, retries included.
class ScriptedStrategy : public EnhancementStrategy {
public:
    QCoro::Task<EnhanceStep> step(EnhanceConversation conversation, CancellationToken token,
                                  TokenCallback onToken) override
    {
        // Records the prompt each attempt receives, so a test can check both what the dialog sent
        // and how many attempts ran.
        prompts << conversation.originalPrompt();
        // With an empty queue, a default script streams nothing and succeeds with "x", so an
        // unplanned extra attempt neither hangs nor throws.
        Script script = scripts.empty() ? Script{{}, FinalStep{QStringLiteral("x"), {}}, {}} : scripts.front();
        if (!scripts.empty())
            scripts.pop_front();
        // Pieces are delivered synchronously before any wait, so a held attempt has already
        // reported its words by the time it suspends.
        for (const QString &piece : script.pieces)
            if (onToken)
                onToken(piece);
        // A latch that has already fired skips the wait entirely.
        if (script.hold && !script.hold->isFired()) {
            // Whichever comes first: the release or the cancellation.
            auto either = Latch::create();
            // The lambdas hold the shared `either` latch by value, so it stays alive for as long
            // as either subscription can still fire it.
            script.hold->subscribe([either] { either->fire(); });
            token.cancelled().subscribe([either] { either->fire(); });
            co_await *either;
        }
        // This check comes after the wait and before the outcome, so a held attempt that is
        // cancelled throws instead of returning its scripted step, such as "never" in
        // escWhileWritingCancels.
        if (token.isCancelled())
            throw CancellationException();
        // A scripted exception is rethrown inside the coroutine, so the dialog receives it through
        // the awaited task as a failed attempt.
        if (auto *error = std::get_if<std::exception_ptr>(&script.outcome))
            std::rethrow_exception(*error);
        co_return std::get<FinalStep>(script.outcome);
    }
    std::deque<Script> scripts;
    QStringList prompts;
};

// Builds E from the arguments and wraps it, so that data rows and scripts can carry any exception
// type in one column type.
template <typename E, typename... Args>
std::exception_ptr error(Args &&...args)
{
    return std::make_exception_ptr(E(std::forward<Args>(args)...));
}

} // namespace

// Each test builds a fresh dialog with open(). The sink, strategy and host are shared members that
// init() empties before every test.
class TestEnhancementModal : public QObject {
    Q_OBJECT

private:
    // Stands in for the dialog's owner by recording each callback as a string, for example
    // "accept:" followed by the text, so a test compares the whole call list at once.
    struct Host {
        QStringList calls;
        // With a flag off, that optional callback stays empty. The tests use this to check that
        // Ctrl+Enter falls back to a plain accept and that the model-settings action is hidden.
        EnhancementViewCallbacks callbacks(bool acceptAndSave, bool modelSettings)
        {
            EnhancementViewCallbacks c;
            // The lambdas capture the Host member, which outlives every modal because each test
            // destroys its modal before it returns.
            c.onClose = [this] { calls << QStringLiteral("close"); };
            c.onAccept = [this](const QString &text) { calls << QStringLiteral("accept:") + text; };
            c.onSaveToLibrary = [this](const QString &text) { calls << QStringLiteral("save:") + text; };
            if (acceptAndSave)
                c.onAcceptAndSave = [this](const QString &text) { calls << QStringLiteral("accept_saved:") + text; };
            if (modelSettings)
                c.onOpenModelSettings = [this] { calls << QStringLiteral("model_settings"); };
            return c;
        }
    };

    // None of the tests triggers an attempt, so they rely on the dialog starting its first attempt
    // against m_strategy by itself.
    std::unique_ptr<EnhancementModal> open(const QString &surface = QStringLiteral("manual"), bool acceptAndSave = true,
                                           bool modelSettings = true)
    {
        // The returned model name is what the tests later expect as "model_id" in the telemetry.
        auto modal = std::make_unique<EnhancementModal>(EnhancementModal::Setup{
            QStringLiteral("Summarise this"), surface, m_host.callbacks(acceptAndSave, modelSettings), &m_strategy,
            &m_sink, [] { return QStringLiteral("qwen-test"); }});
        modal->session().setFunMessages(FunErrorMessages(7));
        modal->resize(680, 420);
        // The dialog is shown so that the focus and isVisible() checks mean something, because a
        // widget never shown reports itself as not visible.
        modal->show();
        return modal;
    }

    RecordingSink m_sink;
    ScriptedStrategy m_strategy;
    Host m_host;

private slots:
    // Runs before every test function and before each data row, so events and calls from earlier
    // tests never reach a comparison.
    void init()
    {
        m_sink.events.clear();
        m_strategy.scripts.clear();
        m_strategy.prompts.clear();
        m_host.calls.clear();
    }

    // Each row pairs an exception with the technical message, user message and status that
    // mapInferenceException should produce. A status of 0 stands for none, because the test reads
    // value_or(0).
    void failureMapping_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("technical");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("status");
        QTest::newRow("empty title") << error<InferenceErrorException>(QStringLiteral("model returned an empty title"))
                                     << QStringLiteral("model returned an empty title")
                                     << QStringLiteral("Local enhancement failed. Please try again.") << 0;
        // The same timeout type yields different wording. 120 s is a whole number of minutes and
        // reads "2 minutes", while 90 s stays "90 seconds", as the durations rows show. The
        // technical text prints it as H:MM:SS plus microseconds.
        QTest::newRow("two-minute limit")
            << error<InferenceTimeoutException>(std::chrono::microseconds(120s))
            << QStringLiteral("Inference timed out after 0:02:00.000000")
            << QStringLiteral("Enhance took longer than 2 minutes, so Corvane stopped it. A smaller model is faster.")
            << 408;
        QTest::newRow("90-second limit") << error<InferenceTimeoutException>(std::chrono::microseconds(90s))
                                         << QStringLiteral("Inference timed out after 0:01:30.000000")
                                         << QStringLiteral("Enhance took longer than 90 seconds, so Corvane stopped it. "
                                                           "A smaller model is faster.")
                                         << 408;
        // Cancellation maps to a plain message and no status.
        QTest::newRow("cancelled") << error<CancellationException>() << QStringLiteral("cancelled")
                                   << QStringLiteral("Cancelled.") << 0;
        QTest::newRow("no model") << error<ModelNotAvailableException>(ModelNotAvailableCause::notInstalled, std::nullopt)
                                  << QStringLiteral("Local model not available: ModelNotAvailableCause.notInstalled")
                                  << QStringLiteral("No local model is available. Open Settings to pick or reinstall one.")
                                  << 0;
        // Every failure of the engine itself is "anything else", never the empty-title row.
        for (const char *kind : {"grammar", "context", "decode", "template", "busy", "runtime"}) {
            // One row per engine error kind, each expecting the generic message and a technical
            // text built from the kind and the detail.
            const QString name = QString::fromLatin1(kind);
            QTest::newRow(qPrintable("engine refused: " + name))
                << error<EngineErrorException>(name, QStringLiteral("bad input"))
                << "EngineErrorException(" + name + "): bad input" << QStringLiteral("Enhancement failed. Please try again.")
                << 0;
        }
        QTest::newRow("engine could not load the model") << error<ModelLoadException>(QStringLiteral("not a GGUF file"))
                                                         << QStringLiteral("ModelLoadException: not a GGUF file")
                                                         << QStringLiteral("Enhancement failed. Please try again.") << 0;
        QTest::newRow("helper died") << error<EngineProcessException>(QStringLiteral("the helper exited"))
                                     << QStringLiteral("EngineProcessException: the helper exited")
                                     << QStringLiteral("Enhancement failed. Please try again.") << 0;
        QTest::newRow("reply field of the wrong type") << error<EnhanceReplyShapeError>("enhance field \"role\" is not a string")
                                                       << QStringLiteral("enhance field \"role\" is not a string")
                                                       << QStringLiteral("Enhancement failed. Please try again.") << 0;
        // A failure that is already mapped comes back with its own messages and status, unchanged.
        QTest::newRow("already mapped") << error<EnhanceFailure>(QStringLiteral("t"), QStringLiteral("u"), 422, nullptr)
                                        << QStringLiteral("t") << QStringLiteral("u") << 422;
    }
    // An absent user message compares as an empty string and an absent status as 0, which matches
    // the rows that carry no status.
    void failureMapping()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, technical);
        QFETCH(QString, user);
        QFETCH(int, status);
        const EnhanceFailure failure = mapInferenceException(error);
        QCOMPARE(failure.technicalMessage(), technical);
        QCOMPARE(failure.userMessage().value_or(QString()), user);
        QCOMPARE(failure.status().value_or(0), status);
    }

    // Whole minutes are written as minutes and anything else as seconds, with the singular form
    // for one: 60 gives "1 minute", 90 gives "90 seconds" and 120 gives "2 minutes".
    void durations_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1") << 1 << QStringLiteral("1 second");
        QTest::newRow("30") << 30 << QStringLiteral("30 seconds");
        QTest::newRow("60") << 60 << QStringLiteral("1 minute");
        QTest::newRow("90") << 90 << QStringLiteral("90 seconds");
        QTest::newRow("120") << 120 << QStringLiteral("2 minutes");
    }
    void durations()
    {
        QFETCH(int, seconds);
        QFETCH(QString, expected);
        QCOMPARE(describeDuration(std::chrono::seconds(seconds)), expected);
    }

    // wordsAddedByToken(token, midWord) returns the number of words the token starts and whether
    // the text ends inside a word. That flag is passed into the next call.
    void wordCounting()
    {
        // Hel | lo wor | ld␠ counts two words: 1, then 2 − 1, then 1 − 1.
        auto [first, mid1] = wordsAddedByToken(QStringLiteral("Hel"), false);
        // "lo" continues the open word and "wor" starts one, so 1 is added and the text still ends
        // mid-word.
        auto [second, mid2] = wordsAddedByToken(QStringLiteral("lo wor"), mid1);
        // "ld" continues "wor" and the trailing space closes it, so 0 is added and the flag
        // becomes false.
        auto [third, mid3] = wordsAddedByToken(QStringLiteral("ld "), mid2);
        QCOMPARE((QList<int>{first, second, third}), (QList<int>{1, 1, 0}));
        QVERIFY(!mid3);
        // Whitespace alone starts nothing and closes the open word.
        QCOMPARE(wordsAddedByToken(QStringLiteral("   "), true), std::make_pair(0, false));
        // An empty token changes nothing, so the mid-word state passes through.
        QCOMPARE(wordsAddedByToken(QString(), true), std::make_pair(0, true));
        // A leading space ends the open word, then "new" starts one.
        QCOMPARE(wordsAddedByToken(QStringLiteral(" new"), true), std::make_pair(1, true));
    }

    // Checks 200 draws: every message comes from the fixed list and no message equals the one just
    // before it. Repeats further apart are allowed.
    void funMessagesNeverRepeat()
    {
        FunErrorMessages messages;
        QString previous;
        for (int i = 0; i < 200; ++i) {
            const QString next = messages.getNext();
            QVERIFY(FunErrorMessages::messages().contains(next));
            QVERIFY(next != previous);
            previous = next;
        }
    }

    void acceptReportsTheResult()
    {
        m_strategy.scripts.push_back({{QStringLiteral("Hel"), QStringLiteral("lo wor"), QStringLiteral("ld ")},
                                      FinalStep{QStringLiteral("Summarise this text.\n\n{{text}}"), {}}, {}});
        auto modal = open(QStringLiteral("selection"));
        // QTRY_ polls while processing events, which lets the strategy's coroutine run to its end.
        QTRY_COMPARE(modal->session().phase(), ModalPhase::comparison);
        QCOMPARE(m_strategy.prompts, QStringList{QStringLiteral("Summarise this")});
        QCOMPARE(modal->session().wordsWritten(), 2);
        // Once the result shows, focus moves to the accept button, so a bare Return accepts.
        QTRY_COMPARE(QApplication::focusWidget(), modal->findChild<QWidget *>(QStringLiteral("acceptButton")));
        QCOMPARE(modal->findChild<QWidget *>(QStringLiteral("enhancedColumn"))
                     ->findChild<QPlainTextEdit *>(QStringLiteral("columnText"))
                     ->toPlainText(),
                 QStringLiteral("Summarise this text.\n\n{{text}}"));

        // Return on the focused accept button hands the enhanced text to onAccept.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(m_host.calls, QStringList{QStringLiteral("accept:Summarise this text.\n\n{{text}}")});
        // This exact list also proves that no cancellation was recorded for a finished and
        // accepted attempt.
        QCOMPARE(m_sink.names(), (QStringList{QStringLiteral("enhance_started"), QStringLiteral("enhance_completed"),
                                              QStringLiteral("enhance_resolved")}));
        const QVariantMap completed = m_sink.last(QStringLiteral("enhance_completed"));
        QCOMPARE(completed.value(QStringLiteral("model_id")).toString(), QStringLiteral("qwen-test"));
        QCOMPARE(completed.value(QStringLiteral("output_token_count")).toInt(), 4);
        QCOMPARE(completed.value(QStringLiteral("outcome")).toString(), QStringLiteral("enhanced"));
        QCOMPARE(completed.value(QStringLiteral("round_count")).toInt(), 1);
        const QVariantMap resolved = m_sink.last(QStringLiteral("enhance_resolved"));
        QCOMPARE(resolved.value(QStringLiteral("resolution")).toString(), QStringLiteral("accepted"));
        QCOMPARE(resolved.value(QStringLiteral("surface")).toString(), QStringLiteral("selection"));
        QCOMPARE(resolved.value(QStringLiteral("copied_original")).toBool(), false);

        // Only once per dialog, and the removal adds nothing.
        modal->saveToLibrary();
        // Destroying the dialog after a resolution must not add a second "enhance_resolved".
        // Compare removedInTheComparisonIsAbandoned, where destroying the dialog is itself the
        // resolution.
        modal.reset();
        QCOMPARE(m_sink.names().count(QStringLiteral("enhance_resolved")), 1);
    }

    // Return and Enter count alike with Ctrl or Meta. Without an accept-and-save callback,
    // Ctrl+Enter falls back to a plain accept.
    void keysInTheComparison_data()
    {
        QTest::addColumn<bool>("acceptAndSave");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("resolution");
        QTest::newRow("Ctrl+Enter with accept-and-save") << true << int(Qt::Key_Return) << int(Qt::ControlModifier)
                                                         << QStringLiteral("accept_saved:E") << QStringLiteral("accepted_saved");
        QTest::newRow("Meta+Enter with accept-and-save") << true << int(Qt::Key_Enter) << int(Qt::MetaModifier)
                                                         << QStringLiteral("accept_saved:E") << QStringLiteral("accepted_saved");
        QTest::newRow("Ctrl+Enter without it accepts") << false << int(Qt::Key_Return) << int(Qt::ControlModifier)
                                                       << QStringLiteral("accept:E") << QStringLiteral("accepted");
        QTest::newRow("Ctrl+S saves") << true << int(Qt::Key_S) << int(Qt::ControlModifier) << QStringLiteral("save:E")
                                      << QStringLiteral("saved");
        QTest::newRow("Esc rejects") << true << int(Qt::Key_Escape) << 0 << QStringLiteral("close")
                                     << QStringLiteral("rejected");
    }
    void keysInTheComparison()
    {
        QFETCH(bool, acceptAndSave);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, call);
        QFETCH(QString, resolution);
        m_strategy.scripts.push_back({{}, FinalStep{QStringLiteral("E"), {}}, {}});
        auto modal = open(QStringLiteral("save_modal"), acceptAndSave);
        QTRY_COMPARE(modal->session().phase(), ModalPhase::comparison);
        // Keys reach the dialog also from a clicked-into text column.
        auto *column = modal->findChild<QWidget *>(QStringLiteral("originalColumn"))
                           ->findChild<QPlainTextEdit *>(QStringLiteral("columnText"));
        // The focus is put in a text column so that the keys have to reach the dialog from a child
        // editor.
        column->setFocus();
        // An auto-repeated press (a key held since before the result showed) does nothing.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), true);
        // The fifth constructor argument marks the event as auto-repeat. sendEvent delivers it
        // synchronously, so the check right after sees its effect.
        QApplication::sendEvent(column, &repeat);
        QCOMPARE(m_host.calls, QStringList{});
        QTest::keyClick(column, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_host.calls, QStringList{call});
        // Held down, or pressed again before the host has closed the dialog: the host still
        // hears of the outcome once.
        QApplication::sendEvent(column, &repeat);
        // After the first resolution, both the repeat and a fresh press are ignored.
        QTest::keyClick(column, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_host.calls, QStringList{call});
        QCOMPARE(m_sink.last(QStringLiteral("enhance_resolved")).value(QStringLiteral("resolution")).toString(), resolution);
        // A resolution from a key is not counted as a cancellation.
        QVERIFY(!m_sink.names().contains(QStringLiteral("enhance_cancelled")));
        QCOMPARE(m_sink.last(QStringLiteral("enhance_resolved")).value(QStringLiteral("outcome")).toString(),
                 QStringLiteral("enhanced"));
    }

    void escWhileWritingCancels()
    {
        // The latch is never fired, so the attempt streams "Summar" and then waits, keeping the
        // dialog in its loading view.
        auto hold = Latch::create();
        m_strategy.scripts.push_back({{QStringLiteral("Summar")}, FinalStep{QStringLiteral("never"), {}}, hold});
        auto modal = open();
        // The single piece ends inside a word, which counts as one word.
        QTRY_COMPARE(modal->session().wordsWritten(), 1);
        QCOMPARE(modal->findChild<QLabel *>(QStringLiteral("wordsWritten"))->text(), QStringLiteral("1 word written"));
        QTest::keyClick(modal.get(), Qt::Key_Escape);
        // Esc during loading both cancels the attempt's token and closes.
        QCOMPARE(m_host.calls, QStringList{QStringLiteral("close")});
        QVERIFY(modal->session().token().isCancelled());
        QCOMPARE(m_sink.names(), (QStringList{QStringLiteral("enhance_started"), QStringLiteral("enhance_cancelled")}));
        const QVariantMap cancelled = m_sink.last(QStringLiteral("enhance_cancelled"));
        QCOMPARE(cancelled.value(QStringLiteral("round_count")).toInt(), 1);
        QCOMPARE(cancelled.value(QStringLiteral("model_id")).toString(), QStringLiteral("qwen-test"));
        // The cancelled attempt's end changes nothing.
        QTest::qWait(20);
        // The wait lets the cancelled coroutine resume and throw. The phase stays loading, so no
        // error view replaces the closed dialog.
        QCOMPARE(modal->session().phase(), ModalPhase::loading);
        modal.reset();
        // Destroying the dialog after a cancellation adds no resolution event.
        QCOMPARE(m_sink.names().size(), 2);
    }

    void removedInTheComparisonIsAbandoned()
    {
        // The "enhanced" text equals the prompt, so the recorded outcome is "unchanged".
        m_strategy.scripts.push_back({{}, FinalStep{QStringLiteral("Summarise this"), {}}, {}});
        auto modal = open(QStringLiteral("edit_modal"));
        QTRY_COMPARE(modal->session().phase(), ModalPhase::comparison);
        // Passing true copies the enhanced column, which the telemetry reports as copied_enhanced.
        modal->copyColumn(true);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Summarise this"));
        QCOMPARE(Toast::current()->message, QStringLiteral("Prompt copied to clipboard"));
        // Destroying the dialog in the comparison without any choice is recorded as "abandoned".
        modal.reset();
        const QVariantMap resolved = m_sink.last(QStringLiteral("enhance_resolved"));
        QCOMPARE(resolved.value(QStringLiteral("resolution")).toString(), QStringLiteral("abandoned"));
        QCOMPARE(resolved.value(QStringLiteral("outcome")).toString(), QStringLiteral("unchanged"));
        QCOMPARE(resolved.value(QStringLiteral("copied_enhanced")).toBool(), true);
        QCOMPARE(resolved.value(QStringLiteral("copied_original")).toBool(), false);
        QVERIFY(!m_sink.names().contains(QStringLiteral("enhance_cancelled")));
    }

    // Three attempts are queued. The first two return no text with a reason and fail as
    // unreadable, and the third succeeds.
    void unreadableReplyThenRetry()
    {
        m_strategy.scripts.push_back({{}, FinalStep{{}, QStringLiteral("no_json")}, {}});
        m_strategy.scripts.push_back({{}, FinalStep{{}, QStringLiteral("decode_error")}, {}});
        m_strategy.scripts.push_back({{}, FinalStep{QStringLiteral("Better"), {}}, {}});
        auto modal = open();
        QTRY_COMPARE(modal->session().phase(), ModalPhase::error);
        // Only the first attempt has run at this point: one parse-fallback event, carrying the
        // reason, followed by one failure.
        QCOMPARE(m_sink.names(), (QStringList{QStringLiteral("enhance_started"), QStringLiteral("enhance_step_parse_fallback"),
                                              QStringLiteral("enhance_failed")}));
        QCOMPARE(m_sink.last(QStringLiteral("enhance_step_parse_fallback")).value(QStringLiteral("reason")).toString(),
                 QStringLiteral("no_json"));
        QCOMPARE(m_sink.last(QStringLiteral("enhance_failed")).value(QStringLiteral("category")).toString(),
                 QStringLiteral("unreadable_output"));
        // An unreadable reply gets status 422 and does not offer model settings.
        QCOMPARE(modal->session().errorStatus(), 422);
        QCOMPARE(modal->findChild<QLabel *>(QStringLiteral("errorMessage"))->text(),
                 QStringLiteral("The local model returned something unusable. Try again."));
        QVERIFY(!modal->session().showModelSettingsAction());
        QTRY_COMPARE(QApplication::focusWidget(), modal->findChild<QWidget *>(QStringLiteral("tryAgainButton")));
        // Kept so the retry can be checked to show a different message.
        const QString firstFun = *modal->session().funMessage();

        // Space activates the focused try-again button, which starts the second queued attempt.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(modal->session().attemptCount(), 2);
        QTRY_COMPARE(modal->session().phase(), ModalPhase::error);
        QVERIFY(*modal->session().funMessage() != firstFun);
        // For this kind of failure the error title shows the fun message. The no-model case has a
        // fixed title and no fun message.
        QCOMPARE(modal->findChild<QLabel *>(QStringLiteral("errorTitle"))->text(), *modal->session().funMessage());

        // Called directly rather than through a key. The third script succeeds, and round_count
        // counts all three attempts of this dialog.
        modal->tryAgain();
        QTRY_COMPARE(modal->session().phase(), ModalPhase::comparison);
        QCOMPARE(m_sink.last(QStringLiteral("enhance_completed")).value(QStringLiteral("round_count")).toInt(), 3);
    }

    // Whether the host supplies onOpenModelSettings.
    void timeoutOffersModelSettings_data()
    {
        QTest::addColumn<bool>("hostOffersSettings");
        QTest::newRow("palette") << true;
        QTest::newRow("new-prompt dialog") << false;
    }
    // After a timeout, the change-model action is shown only when the host can open model
    // settings. Using it calls the host and cancels the token.
    void timeoutOffersModelSettings()
    {
        QFETCH(bool, hostOffersSettings);
        m_strategy.scripts.push_back({{}, error<InferenceTimeoutException>(std::chrono::microseconds(120s)), {}});
        auto modal = open(QStringLiteral("manual"), true, hostOffersSettings);
        QTRY_COMPARE(modal->session().phase(), ModalPhase::error);
        QCOMPARE(modal->session().errorMessage(),
                 QStringLiteral("Enhance took longer than 2 minutes, so Corvane stopped it. A smaller model is faster."));
        QCOMPARE(m_sink.last(QStringLiteral("enhance_failed")).value(QStringLiteral("category")).toString(),
                 QStringLiteral("timeout"));
        QCOMPARE(modal->session().showModelSettingsAction(), hostOffersSettings);
        QCOMPARE(modal->findChild<QWidget *>(QStringLiteral("changeModelButton"))->isVisible(), hostOffersSettings);
        if (hostOffersSettings) {
            modal->changeModel();
            QCOMPARE(m_host.calls, QStringList{QStringLiteral("model_settings")});
            QVERIFY(modal->session().token().isCancelled());
        }
    }

    // A missing model gets a fixed title, no fun message, the alert icon and the change-model
    // button. Its category is "inference_error", not "timeout".
    void noModelInstalled()
    {
        m_strategy.scripts.push_back(
            {{}, error<ModelNotAvailableException>(ModelNotAvailableCause::notInstalled, std::nullopt), {}});
        auto modal = open();
        QTRY_COMPARE(modal->session().phase(), ModalPhase::error);
        QCOMPARE(modal->session().errorTitle(), QStringLiteral("No local model available"));
        QCOMPARE(modal->session().funMessage(), std::nullopt);
        QCOMPARE(modal->findChild<QLabel *>(QStringLiteral("errorTitle"))->text(), QStringLiteral("No local model available"));
        QCOMPARE(modal->findChild<QLabel *>(QStringLiteral("errorMessage"))->text(),
                 QStringLiteral("No local model is available. Open Settings to pick or reinstall one."));
        QVERIFY(modal->findChild<QWidget *>(QStringLiteral("alertIcon"))->isVisible());
        QVERIFY(modal->findChild<QWidget *>(QStringLiteral("changeModelButton"))->isVisible());
        QCOMPARE(m_sink.last(QStringLiteral("enhance_failed")).value(QStringLiteral("category")).toString(),
                 QStringLiteral("inference_error"));
        // Esc in the error view closes without an outcome or a cancellation.
        QTest::keyClick(modal.get(), Qt::Key_Escape);
        // The exact event list below shows that no resolution and no cancellation were recorded.
        QCOMPARE(m_host.calls, QStringList{QStringLiteral("close")});
        QCOMPARE(m_sink.names(), (QStringList{QStringLiteral("enhance_started"), QStringLiteral("enhance_failed")}));
    }
};

// Creates the QApplication that the widgets need. The .moc include is required because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestEnhancementModal)
#include "test_enhancement_modal.moc"
