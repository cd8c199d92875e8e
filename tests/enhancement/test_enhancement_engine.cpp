// The strategies end to end on the real helper, with generated models whose replies are known:
// a steered model writes one chosen reply, which the grammar accepts as a whole.
#include "../inference/engine_fixture.h"
#include "core/telemetry.h"
#include "enhancement/enhancement_providers.h"
#include "inference/inference_exceptions.h"
#include "inference/inference_providers.h"
#include "inference/model_loader.h"
#include "recorded_replies.h"
#include "steered_model.h"
#include "support/tasks.h"

#include <QScopeGuard>
#include <QTest>

#include <csignal>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Bound for each wait on the real helper, in milliseconds.
constexpr int engineMs = 120000;

// The inference and enhancement values over one model file.
struct Stack {
    explicit Stack(std::optional<InstalledModel> record)
        // A copy per call: QCoro moves from an lvalue handed to co_return.
        : inference([record]() -> QCoro::Task<std::optional<InstalledModel>> { co_return std::optional(record); }),
          enhancement(&inference, &telemetry, [record] { return record; })
    {
    }
    // Declaration order matters: telemetry and inference are built before enhancement, which takes
    // their addresses in the constructor.
    NullTelemetrySink telemetry;
    InferenceProviders inference;
    EnhancementProviders enhancement;
};

} // namespace

class TestEnhancementEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without the built helper or the model tool the whole class is skipped rather than
        // failed.
        if (!engineAvailable())
            QSKIP("corvane-engine or make-test-model is not built (no llama.cpp runtime)");
        useBuiltEngine();
        // An empty path from the tool becomes nullopt, and the QVERIFY below then fails setup.
        const auto make = [this](const char *name, const QString &reply) {
            const QString path = makeSteeredModel(m_dir, QString::fromLatin1(name), reply);
            return path.isEmpty() ? std::optional<InstalledModel>() : std::optional(recordFor(path, QString::fromLatin1(name)));
        };
        m_manager = make("manager.gguf", managerReply);
        m_inventing = make("inventing.gguf", inventingReply);
        m_title = make("title.gguf", QStringLiteral("Quarterly Sales Summary Report"));
        m_stars = make("stars.gguf", QStringLiteral("***"));
        // An empty reply gives the unsteered random model, whose long replies leave room for the
        // cancel and time-limit cases.
        m_random = make("random.gguf", QString());
        QVERIFY(m_manager && m_inventing && m_title && m_stars && m_random);
    }

    void knownReplyIsCheckedAndAssembled()
    {
        Stack stack(m_manager);
        QString streamed;
        CancellationToken token;
        const EnhanceStep step = awaitTask(stack.enhancement.enhancementStrategyProvider()->step(
                                               EnhanceConversation::startingWith(managerPrompt), token,
                                               [&](const QString &piece) { streamed += piece; }),
                                           engineMs);
        // The streamed pieces, joined, must equal the raw reply exactly; checking and assembly
        // apply only to the returned step.
        QCOMPARE(streamed, managerReply);
        QCOMPARE(step.failureReason, std::nullopt);
        QCOMPARE(step.text, managerEnhanced);
        // The id comes from the record, here the file name passed to recordFor.
        QCOMPARE(stack.enhancement.installedModelId(), QStringLiteral("manager.gguf"));
    }

    void replyFailingEveryCheckIsEmptyFields()
    {
        Stack stack(m_inventing);
        const EnhanceStep step = awaitTask(stack.enhancement.enhancementStrategyProvider()->step(
                                               EnhanceConversation::startingWith(inventingPrompt), {}),
                                           engineMs);
        QCOMPARE(step.failureReason, QStringLiteral("empty_fields"));
        QCOMPARE(step.text, QString());
    }

    void cancelledWhileStreaming()
    {
        Stack stack(m_random);
        CancellationToken token;
        int pieces = 0;
        // The callback cancels on the first piece, and exactly one piece must arrive, so nothing
        // is delivered after cancelling and the step ends with CancellationException.
        auto step = watch(stack.enhancement.enhancementStrategyProvider()->step(
            EnhanceConversation::startingWith(managerPrompt), token, [&](const QString &) {
                ++pieces;
                token.cancel();
            }));
        WAIT_DONE(step, engineMs);
        QCOMPARE(pieces, 1);
        QVERIFY(step->error);
        QVERIFY_THROWS_EXCEPTION(CancellationException, std::rethrow_exception(step->error));
    }

    void timeLimitRunsOut()
    {
        Stack stack(m_random);
        // Load first, so that only the generation counts against the limit.
        const LoadedModel loaded = awaitTask(stack.inference.modelLoaderProvider()->requireLoaded(), engineMs);
        // A tiny model can write its whole reply well inside any short limit when this process is
        // starved of CPU, so the helper is frozen for the generation: the limit must run out first.
        const auto helper = pid_t(loaded.handle->processId());
        // A pid of 0 or below would make kill signal a process group instead of the helper.
        QVERIFY(helper > 0);
        QCOMPARE(::kill(helper, SIGSTOP), 0);
        // The guard sends SIGCONT on every way out, failed checks included, so the helper is not
        // left stopped for unload or later cases.
        const auto thaw = qScopeGuard([helper] { ::kill(helper, SIGCONT); });
        // The strategy is built here, not taken from the provider, so that the 300 ms limit can be
        // set.
        LocalEnhancementStrategy strategy(stack.inference.modelLoaderProvider(),
                                          stack.inference.inferenceRunnerProvider(), 300ms);
        auto step = watch(strategy.step(EnhanceConversation::startingWith(managerPrompt), {}));
        WAIT_DONE(step, engineMs);
        QVERIFY2(step->error, "the generation finished inside the time limit");
        try {
            std::rethrow_exception(step->error);
        } catch (const InferenceTimeoutException &timeout) {
            // The exception reports the limit in microseconds: 300 ms is 300000 µs.
            QCOMPARE(timeout.timeout(), std::chrono::microseconds(300ms));
        } catch (...) {
            // Any other exception fails the case with its own text.
            QFAIL(qPrintable(step->errorText()));
        }
    }

    void noModelInstalled()
    {
        // With no record, the loader finds no model, and the step fails with cause notInstalled.
        Stack stack(std::nullopt);
        auto step = watch(stack.enhancement.enhancementStrategyProvider()->step(
            EnhanceConversation::startingWith(managerPrompt), {}));
        WAIT_DONE(step, engineMs);
        QVERIFY(step->error);
        try {
            std::rethrow_exception(step->error);
        } catch (const ModelNotAvailableException &error) {
            QVERIFY(error.cause() == ModelNotAvailableCause::notInstalled);
        }
        // With no record, the reported model id is "unknown".
        QCOMPARE(stack.enhancement.installedModelId(), QStringLiteral("unknown"));
    }

    void titleThroughTheSuggester()
    {
        Stack stack(m_title);
        const QString title = awaitTask(stack.enhancement.titleSuggesterProvider()->generateTitle(
                                            QStringLiteral("Summarise the quarter's sales for the board"), {}),
                                        engineMs);
        // The suggester returns the steered title unchanged.
        QCOMPARE(title, QStringLiteral("Quarterly Sales Summary Report"));
    }

    void titleThatCleansToNothing()
    {
        Stack stack(m_stars);
        // "***" leaves nothing after title clean-up, so the strategy throws
        // InferenceErrorException instead of returning an empty title.
        auto title = watch(stack.enhancement.titleStrategyProvider()->generateTitle(QStringLiteral("Plan a trip"), {}));
        WAIT_DONE(title, engineMs);
        QVERIFY(title->error);
        try {
            std::rethrow_exception(title->error);
        } catch (const InferenceErrorException &error) {
            QCOMPARE(error.message(), QStringLiteral("model returned an empty title"));
        }
    }

private:
    // Holds every generated model for the whole run and is removed with the test object.
    QTemporaryDir m_dir;
    std::optional<InstalledModel> m_manager, m_inventing, m_title, m_stars, m_random;
};

QTEST_GUILESS_MAIN(TestEnhancementEngine)
#include "test_enhancement_engine.moc"
