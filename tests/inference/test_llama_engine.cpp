// The adapter against the real helper process on tiny generated models.
#include "engine_fixture.h"
#include "inference/llama_engine.h"
#include "support/tasks.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>

#include <csignal>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {
// Two-minute bound for each wait on the real helper process.
constexpr int engineMs = 120000;

// The five-field grammar for a prompt detected as English and Portuguese.
const QString fiveFieldGrammar = QStringLiteral(R"GBNF(root  ::= "{" ws "\"role\"" ws ":" ws role ws "," ws "\"context\"" ws ":" ws line ws "," ws "\"task\"" ws ":" ws para ws "," ws "\"answer_shape\"" ws ":" ws line ws "," ws "\"answer_quality\"" ws ":" ws line ws "}"
role  ::= "\"" opener char{1,220} "\""
opener ::= "You are " | "Você é "
line  ::= "\"" char{1,240} "\""
para  ::= "\"" char{1,700} "\""
char  ::= [^"\\\x00-\x1F] | "\\" (["\\bfnrt/] | "u" [0-9a-fA-F]{4})
ws    ::= [ \t\n]{0,4}
)GBNF");

// One to 48 characters, none of them a newline, carriage return, backtick, double quote, angle
// bracket or pipe.
const QString titleGrammar = QStringLiteral("root ::= char{1,48}\nchar ::= [^\\n\\r`\"<>|]\n");

// The grammars' shapes as regular expressions, so that a reply cut short can be checked as a prefix
// through partial matching. The field lengths are left out (PCRE would unroll {1,700} beyond its
// size limit); complete replies have them checked on the parsed JSON.
const QRegularExpression &fiveFieldPattern()
{
    static const QString ws = QStringLiteral("[ \\t\\n]{0,4}");
    // One JSON string character, as in the grammar's char rule: anything but a quote, a backslash
    // or a control character, or else a backslash escape.
    static const QString ch = QStringLiteral("(?:[^\"\\\\\\x00-\\x1F]|\\\\(?:[\"\\\\bfnrt/]|u[0-9a-fA-F]{4}))");
    // The role must start with one of the grammar's two openers, followed by at least one
    // character.
    static const QString role = "\"(?:You are |Você é )" + ch + "+\"";
    static const QString line = "\"" + ch + "+\"";
    static const QString para = "\"" + ch + "+\"";
    static const auto field = [](const char *name, const QString &value) {
        return "\"" + QString::fromLatin1(name) + "\"" + ws + ":" + ws + value;
    };
    // \A and \z anchor the whole reply, so a full match means the reply has exactly the grammar's
    // shape, and a partial match means it is a prefix that could still grow into one.
    static const QRegularExpression pattern(
        "\\A\\{" + ws + field("role", role) + ws + "," + ws + field("context", line) + ws + "," + ws
        + field("task", para) + ws + "," + ws + field("answer_shape", line) + ws + "," + ws
        + field("answer_quality", line) + ws + "\\}\\z");
    return pattern;
}

const QRegularExpression &titlePattern()
{
    // Unlike the five-field pattern, this one keeps the length bound, since {1,48} is small enough
    // to compile.
    static const QRegularExpression pattern(QStringLiteral("\\A[^\\n\\r`\"<>|]{1,48}\\z"));
    return pattern;
}

// Rejects text holding U+FFFD or an unpaired surrogate, which is how a piece cut inside a
// multi-byte character would show. For example, "a" followed by a lone high surrogate fails,
// because nothing follows the surrogate.
bool isWellFormed(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QChar::ReplacementCharacter)
            return false;
        if (c.isHighSurrogate()) {
            if (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            // Skips the low half that was just checked, so it is not taken for an unpaired one.
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}
} // namespace

class TestLlamaEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void generatesUnderGrammar_data();
    void generatesUnderGrammar();
    void queuedRunTimesOutWithoutRunning();
    void cancel_data();
    void cancel();
    void cancelledBeforeStartLeavesHelperFree_data();
    void cancelledBeforeStartLeavesHelperFree();
    void timeoutReportsAtOnceWhileGateStaysHeld();
    void unloadWaitsForRunningGeneration();
    void helperKilledMidGeneration();
    void helperThatIgnoresStopIsEnded();
    void deathReportLeadsWithTheExplainingLine();
    void frozenLoadIsEnded();
    void loadErrors_data();
    void loadErrors();
    void missingHelperFailsLoad();
    void inheritedPreloadDoesNotReachHelper();

private:
    EngineHandle loadModel();
    WatchedPtr<QString> startRun(const EngineHandle &instance, CancellationToken token,
                                 std::chrono::milliseconds timeout, TokenCallback onToken = {},
                                 const QString &grammar = {});

    // Lives for the whole test case and holds tiny.gguf together with the broken files that later
    // tests write beside it.
    QTemporaryDir m_dir;
    QString m_model;
    LlamaModelEngine m_engine;
    LlamaInferenceRunner m_runner;
    // The loaded model that most tests share; cleanupTestCase unloads it.
    EngineHandle m_instance;
};

void TestLlamaEngine::initTestCase()
{
    // QSKIP in initTestCase skips every test in this class.
    if (!engineAvailable())
        QSKIP("corvane-engine or make-test-model is not built (no llama.cpp runtime)");
    // Comes before any load, so the loads below start the built helper.
    useBuiltEngine();
    QVERIFY(m_dir.isValid());
    m_model = makeTestModel(m_dir, "tiny.gguf");
    QVERIFY(!m_model.isEmpty());
    m_instance = loadModel();
    QVERIFY(m_instance);
}

void TestLlamaEngine::cleanupTestCase()
{
    if (!m_instance)
        return;
    auto unloaded = watch(m_engine.unload(m_instance));
    WAIT_DONE(unloaded, engineMs);
}

EngineHandle TestLlamaEngine::loadModel()
{
    auto loaded = watch(m_engine.load(recordFor(m_model)));
    // WAIT_DONE expands to a QTRY macro that returns on failure; the lambda keeps that bare return
    // out of this function, which has to return a handle.
    [&] { WAIT_DONE(loaded, engineMs); }();
    if (loaded->error)
        qWarning() << "load failed:" << loaded->errorText();
    // A failed load gives a null handle, which callers check with QVERIFY.
    return loaded->value.value_or(nullptr);
}

WatchedPtr<QString> TestLlamaEngine::startRun(const EngineHandle &instance, CancellationToken token,
                                              std::chrono::milliseconds timeout, TokenCallback onToken,
                                              const QString &grammar)
{
    // Every run uses the same system text and story prompt; callers vary only the token, the
    // limit, the callback and the grammar.
    return watch(m_runner.run(token, grammar, "root", instance, "You write things.", timeout,
                              "Write a long story about the sea.", std::move(onToken)));
}

void TestLlamaEngine::generatesUnderGrammar_data()
{
    QTest::addColumn<QString>("grammar");
    QTest::addColumn<bool>("fiveFields");
    QTest::newRow("five fields") << fiveFieldGrammar << true;
    QTest::newRow("title") << titleGrammar << false;
}

void TestLlamaEngine::generatesUnderGrammar()
{
    QFETCH(QString, grammar);
    QFETCH(bool, fiveFields);
    // Random weights may use up the 700 new tokens before the grammar's end; such a reply must
    // still be a prefix of a grammar-shaped one. At least one of a few attempts must complete.
    bool completed = false;
    // Up to three runs; the loop stops at the first reply that matches the grammar in full.
    for (int attempt = 0; attempt < 3 && !completed; ++attempt) {
        QStringList pieces;
        bool onUiThread = true;
        auto reply = watch(m_runner.run(
            CancellationToken(), grammar, "root", m_instance, "Reply in JSON.", 120s,
            "Rewrite this prompt.\n\n<<<PROMPT\nwrite an email to my boss\nPROMPT>>>",
            [&](const QString &piece) {
                // Stays true only if every callback ran on the application's main thread.
                onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
                pieces << piece;
            }));
        WAIT_DONE(reply, engineMs);
        QVERIFY2(!reply->error, qPrintable(reply->errorText()));
        const QString text = *reply->value;

        QVERIFY(onUiThread);
        QVERIFY(!pieces.isEmpty());
        // The pieces joined must give back exactly the reply, with nothing dropped or repeated.
        QCOMPARE(pieces.join(QString()), text);
        for (const QString &piece : pieces) {
            QVERIFY(!piece.isEmpty());
            // Each piece must be non-empty and hold whole characters only.
            QVERIFY2(isWellFormed(piece), qPrintable(piece));
        }

        const auto match = (fiveFields ? fiveFieldPattern() : titlePattern())
                               .match(text, 0, QRegularExpression::PartialPreferCompleteMatch);
        QVERIFY2(match.hasMatch() || match.hasPartialMatch(), qPrintable(text));
        if (match.hasPartialMatch()) {
            // Every token is at least one byte; a partial character may be held back at the end.
            QVERIFY2(text.toUtf8().size() >= 700 - 3, qPrintable(text));
            // A cut-short reply does not count as completed, so another attempt follows.
            continue;
        }
        completed = true;
        if (fiveFields) {
            // With exceptions turned off, bad JSON parses to a discarded value, so the is_object
            // check fails instead of throwing.
            auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
            QVERIFY2(json.is_object(), qPrintable(text));
            QStringList keys;
            // ordered_json keeps the keys in the order they appear, so the comparison below checks
            // their order as well as their names.
            for (const auto &[key, value] : json.items())
                keys << QString::fromStdString(key);
            QCOMPARE(keys, (QStringList{"role", "context", "task", "answer_shape", "answer_quality"}));
            const auto length = [&](const char *key) {
                // Counts code points through toUcs4, so "é" and characters beyond UTF-16's single
                // units each count once.
                return QString::fromStdString(json[key].get<std::string>()).toUcs4().size();
            };
            const QString role = QString::fromStdString(json["role"].get<std::string>());
            // 8 and 7 are the lengths of "You are " and "Você é "; the grammar's 1..220 applies to
            // what comes after the opener.
            const qsizetype opener = role.startsWith("You are ") ? 8 : 7;
            QVERIFY2(role.startsWith("You are ") || role.startsWith("Você é "), qPrintable(role));
            QVERIFY(length("role") - opener >= 1 && length("role") - opener <= 220);
            for (const char *key : {"context", "answer_shape", "answer_quality"})
                QVERIFY(length(key) >= 1 && length(key) <= 240);
            QVERIFY(length("task") >= 1 && length("task") <= 700);
        } else {
            // A title is measured in UTF-16 units against the grammar's 1..48.
            QVERIFY(text.size() >= 1 && text.size() <= 48);
        }
    }
    QVERIFY(completed);
}

void TestLlamaEngine::queuedRunTimesOutWithoutRunning()
{
    // The second run queues behind the first; its 1 ms limit runs out before the gate opens, and
    // no piece ever reaches its callback.
    auto first = startRun(m_instance, CancellationToken(), 120s);
    int secondPieces = 0;
    auto second = startRun(m_instance, CancellationToken(), 1ms, [&](const QString &) { ++secondPieces; });
    WAIT_DONE(second, engineMs);
    QCOMPARE(second->errorText(), "InferenceTimeoutException(timeout=0:00:00.001000)");
    // The first run is still going when the second fails, so the timeout came from the queue and
    // not from waiting for the first to finish.
    QVERIFY(!first->done);
    WAIT_DONE(first, engineMs);
    QVERIFY2(!first->error, qPrintable(first->errorText()));
    QCOMPARE(secondPieces, 0);
}

void TestLlamaEngine::cancel_data()
{
    QTest::addColumn<bool>("whileQueued");
    QTest::newRow("while queued") << true;
    QTest::newRow("while generating") << false;
}

void TestLlamaEngine::cancel()
{
    QFETCH(bool, whileQueued);
    CancellationToken firstToken;
    CancellationToken secondToken;
    // In the generating row the first run cancels itself on its own first piece; in the queued row
    // it cancels the second, which is still waiting.
    auto &target = whileQueued ? secondToken : firstToken;
    int secondPieces = 0;
    auto first = startRun(m_instance, firstToken, 120s, [&](const QString &) { target.cancel(); });
    auto second = startRun(m_instance, secondToken, 120s, [&](const QString &) { ++secondPieces; });

    auto &cancelled = whileQueued ? second : first;
    auto &other = whileQueued ? first : second;
    WAIT_DONE(cancelled, engineMs);
    QCOMPARE(cancelled->errorText(), "CancellationException");
    WAIT_DONE(other, engineMs);
    QVERIFY2(!other->error, qPrintable(other->errorText()));
    // The second run streams pieces only in the row where it was not the one cancelled.
    QCOMPARE(secondPieces > 0, !whileQueued);
}

void TestLlamaEngine::cancelledBeforeStartLeavesHelperFree_data()
{
    QTest::addColumn<bool>("withHolder");
    QTest::newRow("token already cancelled, gate free") << false;
    QTest::newRow("token cancelled as the holder releases") << true;
}

void TestLlamaEngine::cancelledBeforeStartLeavesHelperFree()
{
    QFETCH(bool, withHolder);
    WatchedPtr<QString> holder;
    if (withHolder)
        holder = startRun(m_instance, CancellationToken(), 120s, {}, titleGrammar);
    // Taken before the waiter queues, so in the holder row this tail fires when the holder lets
    // go.
    auto holderDone = GenerationGate::forInstance(m_instance.get())->tail();
    CancellationToken token;
    if (!withHolder)
        token.cancel();
    int pieces = 0;
    auto cancelled = startRun(m_instance, token, 120s, [&](const QString &) { ++pieces; }, titleGrammar);
    if (withHolder) // after the waiter subscribed, so the gate has opened for it when this runs
        holderDone->subscribe([token]() mutable { token.cancel(); });
    WAIT_DONE(cancelled, engineMs);
    QCOMPARE(cancelled->errorText(), "CancellationException");
    if (holder) {
        WAIT_DONE(holder, engineMs);
        QVERIFY2(!holder->error, qPrintable(holder->errorText()));
    }

    // Had the cancelled request reached the helper, this one would meet "a generation is already running".
    auto next = startRun(m_instance, CancellationToken(), 120s, {}, titleGrammar);
    WAIT_DONE(next, engineMs);
    QVERIFY2(!next->error, qPrintable(next->errorText()));
    // The cancelled run never delivered a piece.
    QCOMPARE(pieces, 0);
}

void TestLlamaEngine::timeoutReportsAtOnceWhileGateStaysHeld()
{
    auto gate = GenerationGate::forInstance(m_instance.get());
    bool heldAtReport = false;
    QString failure;
    // The catch runs inside the coroutine at the moment the timeout is reported, so heldAtReport
    // records whether the gate was still held at that moment.
    auto run = watch([](LlamaInferenceRunner &runner, EngineHandle instance, std::shared_ptr<GenerationGate> gate,
                        bool &heldAtReport, QString &failure) -> QCoro::Task<void> {
        try {
            co_await runner.run(CancellationToken(), QString(), "root", instance, QString(), 20ms,
                                "Write a long story about the sea.");
        } catch (const InferenceTimeoutException &e) {
            heldAtReport = !gate->tail()->isFired();
            failure = e.toString();
        }
    }(m_runner, m_instance, gate, heldAtReport, failure));
    WAIT_DONE(run, engineMs);
    QCOMPARE(failure, "InferenceTimeoutException(timeout=0:00:00.020000)");
    QVERIFY(heldAtReport);
    // The gate is freed later, within the engine bound, instead of staying held.
    QTRY_VERIFY_WITH_TIMEOUT(gate->tail()->isFired(), engineMs);

    // A fresh run that succeeds shows the helper is free for new work after the timed-out one.
    auto next = startRun(m_instance, CancellationToken(), 120s, {}, titleGrammar);
    WAIT_DONE(next, engineMs);
    QVERIFY2(!next->error, qPrintable(next->errorText()));
}

void TestLlamaEngine::unloadWaitsForRunningGeneration()
{
    // Its own instance, so unloading it leaves the shared m_instance untouched.
    EngineHandle instance = loadModel();
    QVERIFY(instance);
    QStringList order;
    auto run = watch([](LlamaInferenceRunner &runner, EngineHandle instance, QStringList &order) -> QCoro::Task<void> {
        co_await runner.run(CancellationToken(), QString(), "root", instance, QString(), 120s,
                            "Write a long story about the sea.");
        order << "generation ended";
    }(m_runner, instance, order));
    // The run already holds this instance's gate before unload is called.
    QVERIFY(!GenerationGate::find(instance.get())->tail()->isFired());
    auto unloaded = watch([](LlamaModelEngine &engine, EngineHandle instance, QStringList &order) -> QCoro::Task<void> {
        co_await engine.unload(instance);
        order << "unloaded";
    }(m_engine, instance, order));
    WAIT_DONE(unloaded, engineMs);
    WAIT_DONE(run, engineMs);
    QVERIFY2(!run->error, qPrintable(run->errorText()));
    // Unload completes only after the generation has ended, as the order list shows.
    QCOMPARE(order, (QStringList{"generation ended", "unloaded"}));
    QVERIFY(!instance->isRunning());
}

void TestLlamaEngine::helperKilledMidGeneration()
{
    EngineHandle instance = loadModel();
    QVERIFY(instance);
    const qint64 pid = instance->processId();
    QVERIFY(pid > 0);
    // SIGKILL on the first piece, so the helper dies in the middle of a generation.
    auto run = startRun(instance, CancellationToken(), 120s, [pid](const QString &) { ::kill(pid_t(pid), SIGKILL); });
    WAIT_DONE(run, engineMs);
    QVERIFY2(run->errorText().startsWith("EngineProcessException: the inference engine stopped unexpectedly ("),
             qPrintable(run->errorText()));
    try {
        std::rethrow_exception(run->error);
    } catch (const EngineProcessException &) {
    } catch (...) {
        QFAIL("not an EngineProcessException");
    }
    // The dead helper's gate is released, not left held.
    QVERIFY(GenerationGate::find(instance.get())->tail()->isFired());

    auto another = startRun(instance, CancellationToken(), 120s);
    WAIT_DONE(another, engineMs);
    // A later run on the dead instance fails with the same text, the death that was recorded.
    QCOMPARE(another->errorText(), run->errorText());

    auto unloaded = watch(m_engine.unload(instance));
    WAIT_DONE(unloaded, engineMs);
    QVERIFY(!unloaded->error);

    EngineHandle fresh = loadModel();
    QVERIFY(fresh);
    // The fresh load started a new helper process, so its pid differs.
    QVERIFY(fresh->processId() != pid);
    auto reply = startRun(fresh, CancellationToken(), 120s, {}, titleGrammar);
    WAIT_DONE(reply, engineMs);
    QVERIFY2(!reply->error, qPrintable(reply->errorText()));
    auto freed = watch(m_engine.unload(fresh));
    WAIT_DONE(freed, engineMs);
}

void TestLlamaEngine::helperThatIgnoresStopIsEnded()
{
    // The 1 s stop grace is set only while this instance loads; the default goes back for later
    // loads, while this instance keeps 1 s, as the expected text shows.
    m_engine.setStopGrace(1s);
    EngineHandle instance = loadModel();
    m_engine.setStopGrace(EngineInstance::defaultStopGrace);
    QVERIFY(instance);
    const auto pid = pid_t(instance->processId());
    CancellationToken token;
    // On the first piece the helper is frozen with SIGSTOP and the token is cancelled; the
    // isCancelled check makes later callbacks do nothing. A frozen process cannot answer the stop
    // within the grace.
    auto frozen = startRun(instance, token, 120s, [pid, token](const QString &) mutable {
        if (!token.isCancelled()) {
            ::kill(pid, SIGSTOP);
            token.cancel();
        }
    });
    // Queued behind the frozen generation; it fails once the helper is ended.
    auto queued = startRun(instance, CancellationToken(), 120s, {}, titleGrammar);
    WAIT_DONE(frozen, engineMs);
    QCOMPARE(frozen->errorText(), "CancellationException");
    // Unload starts while the queued run is still waiting.
    auto unloaded = watch(m_engine.unload(instance));

    const QString reason = "EngineProcessException: the inference engine did not stop a generation within 1 s and was ended";
    WAIT_DONE(queued, 30000);
    QCOMPARE(queued->errorText(), reason);
    // The queued generation never reached the helper; the failure says so, and the loader runs
    // such work again on a new helper (test_model_loader).
    try {
        std::rethrow_exception(queued->error);
    } catch (const EngineProcessException &error) {
        // Reply::none marks that the request got no reply from the helper.
        QCOMPARE(error.reply(), EngineProcessException::Reply::none);
    }
    WAIT_DONE(unloaded, 30000);
    QVERIFY(!instance->isRunning());
    // kill with signal 0 fails on a process that no longer exists; on one that is merely stopped
    // it would return 0.
    QCOMPARE(::kill(pid, 0), -1); // gone, not merely stopped
}

namespace {
QStringList capturedLog;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog << message;
}
} // namespace

void TestLlamaEngine::deathReportLeadsWithTheExplainingLine()
{
    // A failed load writes llama.cpp's error line; the next load buries it under hundreds of lines.
    const QString truncated = m_dir.filePath("half.gguf");
    QFile model(m_model);
    QVERIFY(model.open(QIODevice::ReadOnly));
    QFile half(truncated);
    QVERIFY(half.open(QIODevice::WriteOnly));
    // The first half of the valid model: a GGUF file whose load fails with llama.cpp's error line.
    half.write(model.read(model.size() / 2));
    half.close();

    // A bare EngineInstance, so both loads go to the same helper and its stderr holds both.
    EngineInstance instance(LlamaModelEngine::enginePath());
    auto started = watch(instance.start());
    WAIT_DONE(started, engineMs);
    QVERIFY2(!started->error, qPrintable(started->errorText()));
    auto failed = watch(instance.loadModel(truncated));
    WAIT_DONE(failed, engineMs);
    QVERIFY(failed->errorText().startsWith("ModelLoadException: "));
    // The successful second load writes many more lines after the error line, pushing it out of
    // the recent window.
    auto loaded = watch(instance.loadModel(m_model));
    WAIT_DONE(loaded, engineMs);
    QVERIFY2(!loaded->error, qPrintable(loaded->errorText()));

    capturedLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    ::kill(pid_t(instance.processId()), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!instance.isRunning(), engineMs);
    qInstallMessageHandler(previous);

    // More than two lines: the death, the error line and at least one more. At most one plus the
    // kept explaining lines plus the kept last lines.
    QVERIFY2(capturedLog.size() > 2 && capturedLog.size() <= 1 + DiagnosticTail::explainingLines + DiagnosticTail::lastLines,
             qPrintable(capturedLog.join('\n')));
    // Signal 9 is the SIGKILL sent just above.
    QCOMPARE(capturedLog[0], "Inference engine: the inference engine stopped unexpectedly (killed by signal 9)");
    QVERIFY2(capturedLog[1].startsWith("Inference engine: llama_model_load: error loading model: "),
             qPrintable(capturedLog.join('\n')));
    // Every remaining line is recent output and none explains a failure; the successful load's
    // lines were not taken for failures.
    for (const QString &line : capturedLog.mid(2))
        QVERIFY2(line.startsWith("Inference engine: ") && !DiagnosticTail::explains(line), qPrintable(line));
}

// A helper that stops answering while it loads is killed at the load limit, and the load fails
// with the reason instead of waiting for ever.
void TestLlamaEngine::frozenLoadIsEnded()
{
    EngineInstance instance(LlamaModelEngine::enginePath());
    // A 2 s load limit, so the frozen helper is ended quickly.
    instance.setLoadLimit(2s);
    auto started = watch(instance.start());
    WAIT_DONE(started, engineMs);
    QVERIFY2(!started->error, qPrintable(started->errorText()));
    const auto pid = pid_t(instance.processId());
    ::kill(pid, SIGSTOP);
    auto loaded = watch(instance.loadModel(m_model));
    WAIT_DONE(loaded, 60000);
    QCOMPARE(loaded->errorText(),
             "EngineProcessException: the inference engine did not load the model within 2 s and was ended");
    QVERIFY(!instance.isRunning());
    // The process may take a moment to be reaped after it is ended, so this retries for up to 10
    // s.
    QTRY_COMPARE_WITH_TIMEOUT(::kill(pid, 0), -1, 10000); // gone, not merely stopped
}

void TestLlamaEngine::loadErrors_data()
{
    QTest::addColumn<QString>("content"); // "missing", "text", or "truncated"
    QTest::newRow("missing file") << "missing";
    QTest::newRow("not a GGUF") << "text";
    QTest::newRow("truncated GGUF") << "truncated";
}

void TestLlamaEngine::loadErrors()
{
    QFETCH(QString, content);
    const QString path = m_dir.filePath("broken-" + content + ".gguf");
    if (content != "missing") {
        QFile model(m_model);
        QVERIFY(model.open(QIODevice::ReadOnly));
        // The "text" row gives 100 copies of a 20-byte line, 2000 bytes that are not GGUF; the
        // "truncated" row gives the first half of the valid model.
        const QByteArray bytes = content == "text" ? QByteArray("this is not a model\n").repeated(100)
                                                   : model.read(model.size() / 2);
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The file is closed when `broken` goes out of scope at the end of this block, before the
        // load reads it.
        broken.write(bytes);
    }
    auto loaded = watch(m_engine.load(recordFor(path)));
    WAIT_DONE(loaded, engineMs);
    QVERIFY(loaded->error);
    try {
        std::rethrow_exception(loaded->error);
    } catch (const ModelLoadException &e) {
        QVERIFY(!e.message().isEmpty());
        // Each row, missing file included, must fail as a load error of kind "load".
        QCOMPARE(e.kind(), "load");
    } catch (...) {
        QFAIL(qPrintable("not a ModelLoadException: " + loaded->errorText()));
    }
}

void TestLlamaEngine::missingHelperFailsLoad()
{
    const QByteArray saved = qgetenv("CORVANE_ENGINE");
    // A path inside the temporary directory that was never created.
    qputenv("CORVANE_ENGINE", m_dir.filePath("no-such-engine").toUtf8());
    auto loaded = watch(m_engine.load(recordFor(m_model)));
    WAIT_DONE(loaded, engineMs);
    // Restored before the check, so a failing check does not leave the variable pointing at
    // nothing.
    qputenv("CORVANE_ENGINE", saved);
    QVERIFY2(loaded->errorText().startsWith("EngineProcessException: the inference engine could not be started ("),
             qPrintable(loaded->errorText()));
}

void TestLlamaEngine::inheritedPreloadDoesNotReachHelper()
{
    // A library of the system's runtime that the helper's own check would find and refuse.
    const QByteArray systemLibrary = "/lib/x86_64-linux-gnu/libz.so.1";
    if (!QFile::exists(systemLibrary))
        QSKIP("no system zlib to preload");
    // Sets or unsets a variable and returns its old value, or nullopt when it was unset, so
    // passing that back restores it exactly.
    const auto set = [](const char *name, std::optional<QByteArray> value) {
        auto previous = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
        return previous;
    };
    const auto preload = set("LD_PRELOAD", systemLibrary);
    const auto libraryPath = set("LD_LIBRARY_PATH", QByteArray("/lib/x86_64-linux-gnu"));
    // Both variables are put back right after the call; the helper has already started with the
    // preload set, so the load succeeds only if that preload does not reach the helper.
    auto loaded = watch(m_engine.load(recordFor(m_model))); // starts the helper before returning
    set("LD_PRELOAD", preload);
    set("LD_LIBRARY_PATH", libraryPath);
    WAIT_DONE(loaded, engineMs);
    QVERIFY2(!loaded->error, qPrintable(loaded->errorText()));
    EngineHandle instance = *loaded->value;
    // A generation shows the helper works, not only that it loaded.
    auto reply = startRun(instance, CancellationToken(), 120s, {}, titleGrammar);
    WAIT_DONE(reply, engineMs);
    QVERIFY2(!reply->error, qPrintable(reply->errorText()));
    auto freed = watch(m_engine.unload(instance));
    WAIT_DONE(freed, engineMs);
}

QTEST_GUILESS_MAIN(TestLlamaEngine)
#include "test_llama_engine.moc"
