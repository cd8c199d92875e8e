// The gate and the collecting of a stream, driven by scripted streams so that each fault lands
// exactly where the test wants it.
#include "inference/generation_gate.h"
#include "inference/inference_exceptions.h"
#include "inference/inference_providers.h"
#include "inference/llama_engine.h"
#include "support/tasks.h"

#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {
// Bound for waits on tasks that are expected to finish promptly; reaching it fails the test
// instead of letting it hang.
constexpr int settleMs = 5000;
}

class TestGeneration : public QObject {
    Q_OBJECT

private slots:
    void exceptionTexts_data();
    void exceptionTexts();
    void gateQueuesInCallOrder();
    void failedWaiterKeepsQueueBehindHolder_data();
    void failedWaiterKeepsQueueBehindHolder();
    void collectScripts_data();
    void collectScripts();
    void secondRunTimesOutWithoutRunning();
    void failingStartReleasesGate();
    void cancelledByTheTimeTheGateOpensNeverStarts_data();
    void cancelledByTheTimeTheGateOpensNeverStarts();
    void limitCountsFromListeningNotFromQueueing();
    void noRunnerWithoutHelper();
};

void TestGeneration::exceptionTexts_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QString>("text");
    InstalledModel record;
    record.modelId = QStringLiteral("qwen-mini");
    QTest::newRow("cancel") << std::make_exception_ptr(CancellationException()) << "CancellationException";
    // Timeouts print as hours:minutes:seconds.microseconds, so 120 s becomes 0:02:00.000000.
    QTest::newRow("timeout 120 s") << std::make_exception_ptr(InferenceTimeoutException(120s))
                                   << "InferenceTimeoutException(timeout=0:02:00.000000)";
    // Hours are not folded into days: 36 h 5 min 7 s 250 µs prints as 36:05:07.000250, the
    // microseconds filling six digits.
    QTest::newRow("timeout hours and micros")
        << std::make_exception_ptr(InferenceTimeoutException(36h + 5min + 7s + 250us))
        << "InferenceTimeoutException(timeout=36:05:07.000250)";
    QTest::newRow("error") << std::make_exception_ptr(InferenceErrorException("model returned an empty title"))
                           << "InferenceErrorException: model returned an empty title";
    QTest::newRow("engine refused a request")
        << std::make_exception_ptr(EngineErrorException("context", "the prompt does not fit the context"))
        << "EngineErrorException(context): the prompt does not fit the context";
    QTest::newRow("load error") << std::make_exception_ptr(ModelLoadException("not a GGUF file"))
                                << "ModelLoadException: not a GGUF file";
    QTest::newRow("helper died") << std::make_exception_ptr(EngineProcessException("the inference engine stopped"))
                                 << "EngineProcessException: the inference engine stopped";
    // The text names the cause and the record's modelId, or null when no record is given.
    QTest::newRow("missing with record")
        << std::make_exception_ptr(ModelNotAvailableException(ModelNotAvailableCause::missing, record))
        << "ModelNotAvailableException(cause: ModelNotAvailableCause.missing, lastKnown: qwen-mini)";
    QTest::newRow("not installed")
        << std::make_exception_ptr(ModelNotAvailableException(ModelNotAvailableCause::notInstalled, std::nullopt))
        << "ModelNotAvailableException(cause: ModelNotAvailableCause.notInstalled, lastKnown: null)";
    QTest::newRow("size mismatch")
        << std::make_exception_ptr(ModelNotAvailableException(ModelNotAvailableCause::sizeMismatch, record))
        << "ModelNotAvailableException(cause: ModelNotAvailableCause.sizeMismatch, lastKnown: qwen-mini)";
    QTest::newRow("pending engine") << std::make_exception_ptr(PendingInferenceEngineException())
                                    << "The local inference engine is not wired into this build.";
}

void TestGeneration::exceptionTexts()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(QString, text);
    QCOMPARE(describeError(error), text);
    // Only the application's own "nothing usable" failure is an InferenceErrorException; the
    // engine's failures are a family of their own, so callers can tell them apart.
    try {
        // The row's error is rethrown and caught by the first family it belongs to, tried from the
        // most specific; a text that does not fit the family it lands in fails the row.
        std::rethrow_exception(error);
    } catch (const InferenceErrorException &) {
        QVERIFY(text.startsWith("InferenceErrorException: "));
    } catch (const EngineException &) {
        QVERIFY(text.startsWith("Engine") || text.startsWith("ModelLoad"));
    } catch (const InferenceException &) {
    }
}

void TestGeneration::gateQueuesInCallOrder()
{
    GenerationGate gate;
    // A gate with nobody holding it reports its tail as already fired.
    QVERIFY(gate.tail()->isFired());
    QStringList order;
    std::vector<ReleaseAction> releases(3);
    std::vector<WatchedPtr<void>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(watch([](GenerationGate &gate, QStringList &order, ReleaseAction &release,
                                   int i) -> QCoro::Task<void> {
            // Each waiter stores its release action in its own slot, so the test decides when each
            // one leaves; `order` records the order in which the gate let them in.
            release = co_await gate.acquire(CancellationToken(), 10s);
            order << QString::number(i);
        }(gate, order, releases[i], i)));
    }
    WAIT_DONE(waiters[0], settleMs);
    // The short pause gives the second and third waiters turns to run; they must still be queued.
    QTest::qWait(50);
    QCOMPARE(order, QStringList{"0"});
    QVERIFY(!gate.tail()->isFired());

    releases[0]();
    releases[0](); // a second release is harmless: it does not let the third in early
    WAIT_DONE(waiters[1], settleMs);
    QTest::qWait(50);
    QCOMPARE(order, (QStringList{"0", "1"}));

    releases[1]();
    WAIT_DONE(waiters[2], settleMs);
    releases[2]();
    QCOMPARE(order, (QStringList{"0", "1", "2"}));
    // Only once the last holder releases does the tail fire again.
    QVERIFY(gate.tail()->isFired());
}

void TestGeneration::failedWaiterKeepsQueueBehindHolder_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("failure");
    QTest::newRow("cancelled while queued") << true << "CancellationException";
    QTest::newRow("limit ran out while queued") << false << "InferenceTimeoutException(timeout=0:00:00.100000)";
}

void TestGeneration::failedWaiterKeepsQueueBehindHolder()
{
    QFETCH(bool, cancel);
    QFETCH(QString, failure);
    GenerationGate gate;
    // The holder takes the free gate; `failing` and `behind` then queue after it, in that order.
    auto holder = watch(gate.acquire(CancellationToken(), 10s));
    WAIT_DONE(holder, settleMs);

    CancellationToken token;
    // In the timeout row the 100 ms limit runs out while still queued; in the cancel row the 10 s
    // limit is far off and the token ends the wait.
    auto failing = watch(gate.acquire(token, cancel ? 10s : 100ms));
    auto behind = watch(gate.acquire(CancellationToken(), 10s));
    if (cancel)
        token.cancel();
    WAIT_DONE(failing, settleMs);
    QCOMPARE(failing->errorText(), failure);

    // 200 ms gives `behind` time to be let in wrongly had the failed waiter's exit opened the
    // gate; it must still wait for the holder.
    QTest::qWait(200);
    QVERIFY(!behind->done);
    (*holder->value)();
    WAIT_DONE(behind, settleMs);
    QVERIFY(!behind->error);
}

// A row is a sequence of steps against one collect call on a scripted stream:
//   "piece X"  the stream delivers piece X        "end" / "fail"  the stream ends
//   "cancel"   the caller cancels the token       "await"         wait until the result is known
//   "held"     the result is a failure already, yet the gate is still held
void TestGeneration::collectScripts_data()
{
    QTest::addColumn<bool>("cancelledBefore");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("delivered");
    QTest::addColumn<int>("stops");

    QTest::newRow("pieces then end") << false << QStringList{"piece Hel", "piece lo, ", "piece wörld", "end"}
                                     << "Hello, wörld" << QStringList{"Hel", "lo, ", "wörld"} << 0;
    QTest::newRow("empty stream gives empty text") << false << QStringList{"end"} << "" << QStringList{} << 0;
    QTest::newRow("engine error mid-stream") << false << QStringList{"piece a", "fail"}
                                             << "error: EngineErrorException(decode): decode failed"
                                             << QStringList{"a"} << 0;
    // Under the 300 ms limit the result is already a timeout after "await" while the gate stays
    // held. The timeout asks the stream to stop once, and each of the two late pieces asks again,
    // three stops in all; the late pieces are not delivered.
    QTest::newRow("timeout reports at once, late pieces stop again")
        << false << QStringList{"piece a", "await", "held", "piece b", "piece c", "held", "end"}
        << "error: InferenceTimeoutException(timeout=0:00:00.300000)" << QStringList{"a"} << 3;
    // Cancelling asks for one stop and the late piece b asks for a second; only "a" is delivered.
    QTest::newRow("cancel while generating")
        << false << QStringList{"piece a", "cancel", "held", "piece b", "end"}
        << "error: CancellationException" << QStringList{"a"} << 2;
    // The cancellation settles the result first, with one stop; the engine failure that follows
    // does not replace it.
    QTest::newRow("engine error after abandon keeps the abandon's error")
        << false << QStringList{"cancel", "held", "fail"} << "error: CancellationException" << QStringList{} << 1;
    // With the token already cancelled, the started stream is stopped at once and again when piece
    // a arrives, two stops; the gate is held until the stream ends.
    QTest::newRow("token cancelled before listening stops the started stream and holds until its end")
        << true << QStringList{"held", "piece a", "held", "end"} << "error: CancellationException" << QStringList{}
        << 2;
}

void TestGeneration::collectScripts()
{
    QFETCH(bool, cancelledBefore);
    QFETCH(QStringList, steps);
    QFETCH(QString, outcome);
    QFETCH(QStringList, delivered);
    QFETCH(int, stops);

    auto stream = PieceStream::create(1);
    CancellationToken token;
    if (cancelledBefore)
        token.cancel();
    int releases = 0;
    int stopCount = 0;
    QStringList pieces;
    // The three lambdas count gate releases, record delivered pieces and count stop requests; 300
    // ms is the limit the timeout row runs into.
    auto result = watch(collect(
        stream, token, [&releases] { ++releases; }, [&pieces](const QString &piece) { pieces << piece; },
        [&stopCount] { ++stopCount; }, 300ms));

    for (const QString &step : steps) {
        if (step.startsWith("piece "))
            stream->pushPiece(step.mid(6));
        else if (step == "end")
            stream->finish();
        else if (step == "fail")
            stream->fail(std::make_exception_ptr(EngineErrorException("decode", "decode failed")));
        else if (step == "cancel")
            token.cancel();
        else if (step == "await")
            WAIT_DONE(result, settleMs);
        else if (step == "held") {
            // "held": the result is already a failure, yet release has not been called, because
            // the gate stays held until the stream itself ends.
            WAIT_DONE(result, settleMs);
            QVERIFY(result->error);
            QCOMPARE(releases, 0);
        }
    }
    WAIT_DONE(result, settleMs);
    // A failure is turned into "error: " plus its text, so one column holds either the collected
    // text or the error.
    QCOMPARE(result->error ? "error: " + result->errorText() : *result->value, outcome);
    QCOMPARE(pieces, delivered);
    QCOMPARE(stopCount, stops);
    // Every row ends its stream, and the gate must be released exactly once however the run ended.
    QCOMPARE(releases, 1);
}

void TestGeneration::secondRunTimesOutWithoutRunning()
{
    auto gate = std::make_shared<GenerationGate>();
    auto firstStream = PieceStream::create(1);
    int secondStarts = 0;
    // The first run takes the gate under a 10 s limit and keeps it, since its stream gets nothing
    // until the end of the test.
    auto first = watch(generateExclusively(
        CancellationToken(), gate, {}, [&] { return firstStream; }, [] {}, 10s));
    // The second run queues, and its 200 ms limit runs out there; the start function must never
    // run, so secondStarts stays 0.
    auto second = watch(generateExclusively(
        CancellationToken(), gate, {},
        [&] {
            ++secondStarts;
            return PieceStream::create(2);
        },
        [] {}, 200ms));
    WAIT_DONE(second, settleMs);
    QCOMPARE(second->errorText(), "InferenceTimeoutException(timeout=0:00:00.200000)");
    QCOMPARE(secondStarts, 0);

    firstStream->pushPiece("done");
    firstStream->finish();
    WAIT_DONE(first, settleMs);
    QCOMPARE(*first->value, "done");
    // Once the first run ends, the gate is free again.
    QVERIFY(gate->tail()->isFired());
}

void TestGeneration::failingStartReleasesGate()
{
    auto gate = std::make_shared<GenerationGate>();
    auto failed = watch(generateExclusively(
        CancellationToken(), gate, {},
        []() -> std::shared_ptr<PieceStream> { throw EngineProcessException("the inference engine is not running"); },
        [] {}, 10s));
    WAIT_DONE(failed, settleMs);
    QCOMPARE(failed->errorText(), "EngineProcessException: the inference engine is not running");
    QVERIFY(gate->tail()->isFired());
}

void TestGeneration::cancelledByTheTimeTheGateOpensNeverStarts_data()
{
    QTest::addColumn<bool>("withHolder");
    QTest::newRow("token already cancelled, gate free") << false;
    QTest::newRow("token cancelled as the holder releases") << true;
}

void TestGeneration::cancelledByTheTimeTheGateOpensNeverStarts()
{
    QFETCH(bool, withHolder);
    auto gate = std::make_shared<GenerationGate>();
    auto holderStream = PieceStream::create(1);
    WatchedPtr<QString> holder;
    if (withHolder)
        holder = watch(generateExclusively(CancellationToken(), gate, {}, [&] { return holderStream; }, [] {}, 10s));
    // Taken before the waiter queues, so in the holder row this tail fires when the holder lets
    // go.
    auto holderDone = gate->tail();

    CancellationToken token;
    if (!withHolder)
        token.cancel();
    int starts = 0;
    auto waiter = watch(generateExclusively(
        token, gate, {},
        [&] {
            ++starts;
            return PieceStream::create(2);
        },
        [] {}, 10s));
    if (withHolder) {
        // Subscribed after the waiter: the gate opens for it first, and it resumes only in a later turn.
        holderDone->subscribe([token]() mutable { token.cancel(); });
        holderStream->finish();
        WAIT_DONE(holder, settleMs);
    }
    WAIT_DONE(waiter, settleMs);
    QCOMPARE(waiter->errorText(), "CancellationException");
    // Zero starts: the waiter saw the cancellation once it had the gate and left without creating
    // a stream.
    QCOMPARE(starts, 0);
    QVERIFY(gate->tail()->isFired());
}

void TestGeneration::limitCountsFromListeningNotFromQueueing()
{
    // Queued 1.2 s and streaming 1.2 s under a 2 s limit: only the streaming part counts.
    auto gate = std::make_shared<GenerationGate>();
    auto firstStream = PieceStream::create(1);
    auto secondStream = PieceStream::create(2);
    auto first = watch(generateExclusively(CancellationToken(), gate, {}, [&] { return firstStream; }, [] {}, 10s));
    auto second = watch(generateExclusively(CancellationToken(), gate, {}, [&] { return secondStream; }, [] {}, 2s));
    // The second run sits queued for 1.2 s behind the first.
    QTest::qWait(1200);
    firstStream->finish();
    WAIT_DONE(first, settleMs);
    // Streaming takes 600 + 600 ms, under the 2 s limit; adding the 1.2 s spent queued would give
    // 2.4 s and a timeout.
    QTest::qWait(600);
    secondStream->pushPiece("x");
    QTest::qWait(600);
    QVERIFY(!second->done);
    secondStream->finish();
    WAIT_DONE(second, settleMs);
    QCOMPARE(*second->value, "x");
}

void TestGeneration::noRunnerWithoutHelper()
{
    // The variable is saved first and put back after the check, so later tests see the value they
    // started with.
    const QByteArray saved = qgetenv("CORVANE_ENGINE");
    qputenv("CORVANE_ENGINE", "/nonexistent/corvane-engine");
    InferenceProviders providers([]() -> QCoro::Task<std::optional<InstalledModel>> { co_return std::nullopt; });
    // With a helper path that does not exist, the providers offer no runner.
    QCOMPARE(providers.inferenceRunnerProvider(), nullptr);
    qputenv("CORVANE_ENGINE", saved);

    // What the strategies then use in its place.
    PendingInferenceRunner placeholder;
    // The placeholder fails at once: `done` is true right after the call, without running the
    // event loop.
    auto run = watch(placeholder.run(CancellationToken(), QString(), "root", nullptr, QString(), 1s, "hello"));
    QVERIFY(run->done);
    QCOMPARE(run->errorText(), "The local inference engine is not wired into this build.");
}

QTEST_GUILESS_MAIN(TestGeneration)
#include "test_generation.moc"
