// The model loader over the real helper, with an engine wrapper that records what was loaded and
// freed and can hold a load back to place it exactly around a swap.
#include "engine_fixture.h"
#include "inference/model_loader.h"
#include "core/async.h"
#include "support/tasks.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <stdexcept>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {
// Timeout in milliseconds, 120000 ms or two minutes, passed to each wait on real engine work,
// since loading and generating run in a separate helper process.
constexpr int engineMs = 120000;

// Wraps the real engine and forwards every load and unload to it, recording counts, which model
// each instance belongs to, and an ordered event log, plus two one-shot hooks that let a test
// pause a load or act just before an unload.
class RecordingEngine : public ModelEngine {
public:
    // The counter rises before any await, so a load that is still held back already counts; the
    // instance-to-model entry is written before the hold, so a test can see the instance exist
    // while its caller still waits.
    QCoro::Task<EngineHandle> load(InstalledModel record) override
    {
        ++loads;
        // Exchanging with nullptr consumes the latch, so only the one load that starts next is
        // held and later loads run through.
        auto hold = std::exchange(holdNextLoad, nullptr);
        EngineHandle instance = co_await real.load(record);
        modelOf[instance.get()] = record.modelId;
        if (hold)
            co_await *hold;
        co_return instance;
    }

    // Unloads are logged only after the real unload finishes, so `unloaded` and `events` list
    // completed frees; an instance never seen by `load` is logged as an empty string.
    QCoro::Task<void> unload(EngineHandle instance) override
    {
        // The hook is also consumed on use, so it runs for exactly one unload and before that
        // instance is actually freed.
        if (auto hook = std::exchange(beforeNextUnload, nullptr))
            co_await hook();
        co_await real.unload(instance);
        unloaded << modelOf.value(instance.get());
        events << "unloaded " + modelOf.value(instance.get());
    }

    LlamaModelEngine real;
    int loads = 0;
    // Keyed by raw instance pointer and never pruned, so its size counts every instance this
    // engine has loaded, freed or not.
    QHash<const EngineInstance *, QString> modelOf;
    QStringList unloaded;
    QStringList events;
    // When set, the next load finishes its real work and then waits for this latch.
    std::shared_ptr<Latch> holdNextLoad;
    // When set, runs before the next unload does its real work.
    std::function<QCoro::Task<void>()> beforeNextUnload;

    // QHash::key scans the values and returns a null pointer when no instance was loaded for that
    // model id.
    const EngineInstance *instanceOf(const QString &modelId) const { return modelOf.key(modelId); }
};
} // namespace

// Each test gets a fresh engine and loader from init(), while the model files and their two
// records are built once per run in initTestCase().
class TestModelLoader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void concurrentCallersShareOneLoad();
    void unavailableRecords_data();
    void unavailableRecords();
    void swapDuringGeneration();
    void lateLoadAfterSwapIsFreed();
    void swappedInHelperDiesWhileLateLoadIsFreed();
    void workQueuedBehindAKilledHelperRunsOnANewOne();
    void failingActionReleasesLease();
    void helperThatDiedIsLoadedAgain();

private:
    QTemporaryDir m_dir;
    InstalledModel m_recordA;
    InstalledModel m_recordB;
    std::optional<InstalledModel> m_active;
    DefaultFilesystem m_filesystem;
    std::unique_ptr<RecordingEngine> m_engine;
    std::unique_ptr<DefaultModelLoader> m_loader;
    LlamaInferenceRunner m_runner;
};

// The whole case is skipped when the engine binaries are missing; model B is a byte-for-byte copy
// of A under another file name, so the two records differ only by path and id.
void TestModelLoader::initTestCase()
{
    if (!engineAvailable())
        QSKIP("corvane-engine or make-test-model is not built (no llama.cpp runtime)");
    useBuiltEngine();
    const QString a = makeTestModel(m_dir, "a.gguf");
    QVERIFY(!a.isEmpty());
    const QString b = m_dir.filePath("b.gguf");
    QVERIFY(QFile::copy(a, b));
    m_recordA = recordFor(a, "model-a");
    m_recordB = recordFor(b, "model-b");
}

// The loader reads the active record through this lambda each time it needs one, so a test changes
// what gets loaded by editing or clearing m_active before its request.
void TestModelLoader::init()
{
    m_active = m_recordA;
    m_engine = std::make_unique<RecordingEngine>();
    m_loader = std::make_unique<DefaultModelLoader>(
        [this]() -> QCoro::Task<std::optional<InstalledModel>> {
            co_return std::optional<InstalledModel>(m_active); // a copy: co_return moves from lvalues
        }, &m_filesystem,
        m_engine.get());
}

// requireLoaded may itself load a model here; the returned instance is freed through the real
// engine, so cleanup never shows up in the recorded lists.
void TestModelLoader::cleanup()
{
    // Free whatever the test left loaded so no helper outlives its test.
    if (m_loader) {
        auto current = watch(m_loader->requireLoaded());
        WAIT_DONE(current, engineMs);
        if (current->value) {
            auto freed = watch(m_engine->real.unload(current->value->handle));
            WAIT_DONE(freed, engineMs);
        }
    }
    // The loader holds a raw pointer to the engine, so it is destroyed first.
    m_loader.reset();
    m_engine.reset();
}

// Both requests are issued before either completes, so they must join one pending load; the third
// request after completion must reuse the cached instance, leaving the load count at one.
void TestModelLoader::concurrentCallersShareOneLoad()
{
    auto first = watch(m_loader->requireLoaded());
    auto second = watch(m_loader->requireLoaded());
    WAIT_DONE(first, engineMs);
    WAIT_DONE(second, engineMs);
    QVERIFY2(!first->error, qPrintable(first->errorText()));
    QCOMPARE(first->value->handle, second->value->handle);
    QCOMPARE(first->value->record, m_recordA);
    QCOMPARE(m_engine->loads, 1);

    auto later = watch(m_loader->requireLoaded());
    WAIT_DONE(later, engineMs);
    QCOMPARE(later->value->handle, first->value->handle);
    QCOMPARE(m_engine->loads, 1);
}

// Each row names how the active record is broken and the exact text of the error the loader must
// report for it.
void TestModelLoader::unavailableRecords_data()
{
    QTest::addColumn<QString>("record"); // "none", "missing file" or "one byte short"
    QTest::addColumn<QString>("failure");
    QTest::newRow("not installed") << "none"
                                   << "ModelNotAvailableException(cause: ModelNotAvailableCause.notInstalled, lastKnown: null)";
    QTest::newRow("file missing") << "missing file"
                                  << "ModelNotAvailableException(cause: ModelNotAvailableCause.missing, lastKnown: model-a)";
    QTest::newRow("file one byte shorter than the record")
        << "one byte short" << "ModelNotAvailableException(cause: ModelNotAvailableCause.sizeMismatch, lastKnown: model-a)";
}

// Each case breaks only the test's copy of record A: cleared, pointed at a file that does not
// exist, or claiming one byte more than the file holds.
void TestModelLoader::unavailableRecords()
{
    QFETCH(QString, record);
    QFETCH(QString, failure);
    if (record == "none") {
        m_active.reset();
    } else if (record == "missing file") {
        m_active->installPath = m_dir.filePath("gone.gguf");
    } else {
        m_active->bytes += 1;
    }
    auto loaded = watch(m_loader->requireLoaded());
    WAIT_DONE(loaded, engineMs);
    QCOMPARE(loaded->errorText(), failure);
    try {
        std::rethrow_exception(loaded->error);
    } catch (const ModelNotAvailableException &e) {
        // The error carries the record it rejected, so lastKnown must equal the broken record and
        // is absent only when no record exists.
        QCOMPARE(e.lastKnown().has_value(), record != "none");
        if (e.lastKnown())
            QCOMPARE(*e.lastKnown(), *m_active);
    }
    // No engine load happened, so the record is checked before the helper is ever started.
    QCOMPARE(m_engine->loads, 0);

    // A failed load leaves the loader empty: the next request reads the record again.
    m_active = m_recordA;
    auto retried = watch(m_loader->requireLoaded());
    WAIT_DONE(retried, engineMs);
    QVERIFY2(!retried->error, qPrintable(retried->errorText()));
    QCOMPARE(m_engine->loads, 1);
}

// A swap while an action still holds model A must return at once with B current and A kept alive;
// A is freed only after the action, not merely the generation, has ended.
void TestModelLoader::swapDuringGeneration()
{
    m_loader->setRetireLimit(300ms);
    auto actionMayEnd = Latch::create();
    QStringList &events = m_engine->events;
    // The latch keeps the action running after generation finishes, so the event order proves the
    // unload waited for the whole action.
    auto work = watch(m_loader->withLoaded([&, actionMayEnd](LoadedModel model) -> QCoro::Task<QString> {
        events << "generation started on " + model.record.modelId;
        QString text = co_await m_runner.run(CancellationToken(), QString(), "root", model.handle, QString(),
                                             120s, "Write a long story about the sea.");
        events << "generation ended";
        co_await *actionMayEnd;
        events << "action ended";
        co_return text;
    }));
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("generation started on model-a"), engineMs);

    auto swapped = watch(m_loader->swap(m_recordB));
    WAIT_DONE(swapped, engineMs);
    QVERIFY2(!swapped->error, qPrintable(swapped->errorText()));
    QVERIFY(!work->done);
    QVERIFY(m_engine->unloaded.isEmpty());
    // One swap has taken place, so the loader's epoch is expected to be 1.
    QCOMPARE(m_loader->epoch(), 1);
    auto current = watch(m_loader->requireLoaded());
    WAIT_DONE(current, engineMs);
    QCOMPARE(current->value->record, m_recordB);

    QTRY_VERIFY_WITH_TIMEOUT(events.contains("generation ended"), engineMs);
    actionMayEnd->fire();
    WAIT_DONE(work, engineMs);
    QVERIFY2(!work->error, qPrintable(work->errorText()));
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->unloaded, QStringList{"model-a"}, engineMs);
    QCOMPARE(events, (QStringList{"generation started on model-a", "generation ended", "action ended",
                                  "unloaded model-a"}));
}

// The held load of A completes inside the engine but its callers stay waiting across the swap to
// B; once released they must be answered with B, and the stale A instance must be freed.
void TestModelLoader::lateLoadAfterSwapIsFreed()
{
    auto loadMayFinish = Latch::create();
    m_engine->holdNextLoad = loadMayFinish;
    auto late = watch(m_loader->requireLoaded());
    auto swapped = watch(m_loader->swap(m_recordB));
    WAIT_DONE(swapped, engineMs);
    QVERIFY2(!swapped->error, qPrintable(swapped->errorText()));
    // Two map entries mean both A's held instance and B's instance exist before the latch fires.
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->modelOf.size() == 2, engineMs);
    QVERIFY(!late->done);

    loadMayFinish->fire();
    WAIT_DONE(late, engineMs);
    QVERIFY2(!late->error, qPrintable(late->errorText()));
    QCOMPARE(late->value->record, m_recordB);
    // Its callers are answered first; the late instance is freed right after.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->unloaded, QStringList{"model-a"}, engineMs);
}

// The swapped-in model's helper dies while the late instance is being freed, and another
// caller meanwhile finds the loader empty: the late load's callers still get an answer.
void TestModelLoader::swappedInHelperDiesWhileLateLoadIsFreed()
{
    auto loadMayFinish = Latch::create();
    m_engine->holdNextLoad = loadMayFinish;
    auto late = watch(m_loader->requireLoaded());
    auto swapped = watch(m_loader->swap(m_recordB));
    WAIT_DONE(swapped, engineMs);
    QVERIFY2(!swapped->error, qPrintable(swapped->errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->modelOf.size() == 2, engineMs);

    // Assigned from inside the unload hook, so the test polls it until the hook has run.
    WatchedPtr<LoadedModel> reload;
    // The hook kills B's helper, waits until the process is gone, then asks for a model while the
    // loader has nothing usable; that request must end up on a running helper.
    m_engine->beforeNextUnload = [this, &reload]() -> QCoro::Task<void> {
        const EngineInstance *b = m_engine->instanceOf("model-b");
        ::kill(pid_t(b->processId()), SIGKILL);
        while (b->isRunning())
            co_await delay(20);
        reload = watch(m_loader->requireLoaded());
    };
    loadMayFinish->fire();
    WAIT_DONE(late, engineMs);
    QVERIFY2(!late->error, qPrintable(late->errorText()));
    QCOMPARE(late->value->record, m_recordB);
    QTRY_VERIFY_WITH_TIMEOUT(reload, engineMs);
    WAIT_DONE(reload, engineMs);
    QVERIFY2(!reload->error, qPrintable(reload->errorText()));
    QVERIFY(reload->value->handle->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->unloaded.contains("model-a"), engineMs);
}

// A generation that will not stop gets its helper killed after the stop grace; the work queued
// behind it never reached that helper and runs on a freshly loaded one instead of failing.
void TestModelLoader::workQueuedBehindAKilledHelperRunsOnANewOne()
{
    // With a one-second grace, a helper that ignores the stop is killed soon after cancellation.
    m_engine->real.setStopGrace(1s);
    CancellationToken token;
    // On the first generated piece the callback freezes the helper with SIGSTOP and cancels, so
    // the helper cannot answer the stop request and must be killed.
    auto frozen = watch(m_loader->withLoaded([&, token](LoadedModel model) mutable -> QCoro::Task<QString> {
        const auto pid = pid_t(model.handle->processId());
        co_return co_await m_runner.run(token, QString(), "root", model.handle, QString(), 120s,
                                        "Write a long story about the sea.", [pid, token](const QString &) mutable {
                                            if (!token.isCancelled()) {
                                                ::kill(pid, SIGSTOP);
                                                token.cancel();
                                            }
                                        });
    }));
    QTRY_VERIFY_WITH_TIMEOUT(token.isCancelled(), engineMs);
    QStringList ranOn;
    // Queued only after cancellation, so it waits behind the frozen action; two different process
    // ids and two loads show it ran on a newly started helper.
    auto queued = watch(m_loader->withLoaded([&](LoadedModel model) -> QCoro::Task<QString> {
        ranOn << QString::number(model.handle->processId());
        co_return co_await m_runner.run(CancellationToken(), "root ::= [a-z]{1,8}", "root", model.handle, QString(),
                                        120s, "Name a colour.");
    }));
    WAIT_DONE(frozen, engineMs);
    QCOMPARE(frozen->errorText(), "CancellationException");
    WAIT_DONE(queued, engineMs);
    QVERIFY2(!queued->error, qPrintable(queued->errorText()));
    QVERIFY(!queued->value->isEmpty());
    QCOMPARE(ranOn.size(), 2);
    QVERIFY(ranOn[0] != ranOn[1]);
    QCOMPARE(m_engine->loads, 2);
}

// An action that throws must still release its lease: with none left, the swap frees A before
// returning despite a five-second retire limit.
void TestModelLoader::failingActionReleasesLease()
{
    m_loader->setRetireLimit(5s);
    auto failed = watch(m_loader->withLoaded([](LoadedModel) -> QCoro::Task<void> {
        throw std::runtime_error("action failed");
        co_return;
    }));
    WAIT_DONE(failed, engineMs);
    QCOMPARE(failed->errorText(), "action failed");

    // With no lease left, the swap frees the old instance before it returns.
    auto swapped = watch(m_loader->swap(m_recordB));
    WAIT_DONE(swapped, engineMs);
    QCOMPARE(m_engine->unloaded, QStringList{"model-a"});
}

// The first piece kills the helper outright, so the action fails with the runner's error; the next
// request must start a second helper, and the dead A instance is still unloaded once.
void TestModelLoader::helperThatDiedIsLoadedAgain()
{
    int pieces = 0;
    auto killed = watch(m_loader->withLoaded([&](LoadedModel model) -> QCoro::Task<QString> {
        const qint64 pid = model.handle->processId();
        co_return co_await m_runner.run(CancellationToken(), QString(), "root", model.handle, QString(), 120s,
                                        "Write a long story about the sea.", [&pieces, pid](const QString &) {
                                            if (pieces++ == 0)
                                                ::kill(pid_t(pid), SIGKILL);
                                        });
    }));
    WAIT_DONE(killed, engineMs);
    QVERIFY2(killed->errorText().contains("stopped unexpectedly"), qPrintable(killed->errorText()));
    QVERIFY(pieces > 0);

    auto next = watch(m_loader->withLoaded([&](LoadedModel model) -> QCoro::Task<QString> {
        co_return co_await m_runner.run(CancellationToken(), "root ::= [a-z]{1,8}", "root", model.handle, QString(),
                                        120s, "Name a colour.");
    }));
    WAIT_DONE(next, engineMs);
    QVERIFY2(!next->error, qPrintable(next->errorText()));
    QCOMPARE(m_engine->loads, 2);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->unloaded, QStringList{"model-a"}, engineMs);
}

QTEST_GUILESS_MAIN(TestModelLoader)
#include "test_model_loader.moc"

