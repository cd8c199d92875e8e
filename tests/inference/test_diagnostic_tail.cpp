// Which of the helper's stderr lines a failure report shows.
#include "inference/diagnostic_tail.h"
#include "inference/engine_instance.h"
#include "support/tasks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

namespace {
// Builds loader lines numbered from `from` to `to` that never explain a failure; noise(293, 300)
// gives eight lines, the size of the recent window these rows expect.
QStringList noise(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QStringLiteral("llama_model_loader: - kv %1: general.name str = test").arg(i);
    return lines;
}
} // namespace

class TestDiagnosticTail : public QObject {
    Q_OBJECT

private slots:
    void report_data();
    void report();
    void ownStopIsNoExplanation();
    void lastLineWithoutNewlineIsReported();
};

void TestDiagnosticTail::report_data()
{
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("a short quiet output is shown whole") << noise(1, 3) << noise(1, 3);
    // Of 300 quiet lines only the last eight, 293 to 300, survive.
    QTest::newRow("a quiet output shows its last lines") << noise(1, 300) << noise(293, 300);

    const QString loadError = "llama_model_load: error loading model: tensor 'blk.0' data is not within the file bounds";
    // The error line drops out of the recent window long before the end, but it is kept apart as
    // an explaining line and placed ahead of the last eight lines.
    QTest::newRow("an error long before the end comes first")
        << QStringList{loadError} + noise(1, 300) << QStringList{loadError} + noise(293, 300);

    const QString assertion = "/build/ggml/src/ggml.c:1630: GGML_ASSERT(view_src == NULL) failed";
    // Written: noise 1..20, the assertion, then 21 and 22. The last eight lines are 16..20, the
    // assertion, 21 and 22, so the assertion is already in the window and is not repeated at the
    // front.
    QTest::newRow("an explaining line among the last ones is shown once, in its place")
        << noise(1, 20) + QStringList{assertion} + noise(21, 22)
        << noise(16, 20) + QStringList{assertion} + noise(21, 22);
    // Both explaining lines fall outside the last eight (53..60), so they lead the report in the
    // order they were written.
    QTest::newRow("explaining lines between quiet ones keep their order")
        << noise(1, 3) + QStringList{loadError} + noise(4, 40) + QStringList{assertion} + noise(41, 60)
        << QStringList{loadError, assertion} + noise(53, 60);

    QStringList oom{"ggml_backend_cpu_buffer_type_alloc_buffer: failed to allocate buffer of size 4096 MiB",
                    "terminate called after throwing an instance of 'std::bad_alloc'", "Aborted (core dumped)",
                    "FATAL: out of memory"};
    // Each of the four lines counts as explaining: all four lead, followed by the last eight of
    // the fifty noise lines.
    QTest::newRow("every kind of failure line counts") << oom + noise(1, 50) << oom + noise(43, 50);

    QStringList errors;
    for (int i = 1; i <= 20; ++i)
        errors << QStringLiteral("parse: error parsing grammar %1").arg(i);
    // Twenty errors are written and only the last eight, 13..20 (index 12 onward), are kept; the
    // recent window then holds noise 23..30.
    QStringList latestErrors = errors.mid(12);
    QTest::newRow("only the latest explaining lines are kept")
        << errors + noise(1, 30) << latestErrors + noise(23, 30);

    const QStringList lookalikes{"set_abort_callback: call", "sched_reserve: reserving full memory module",
                                 "llama_context: error_count = 0", "print_info: n_expert_used = 0"};
    // The eight lines fit the recent window whole, so the report is the input unchanged and in the
    // same order.
    QTest::newRow("names that merely contain failure words are noise")
        << lookalikes + noise(1, 4) << lookalikes + noise(1, 4);
}

void TestDiagnosticTail::report()
{
    QFETCH(QStringList, written);
    QFETCH(QStringList, shown);
    DiagnosticTail tail;
    for (const QString &line : written)
        tail.add(line);
    QCOMPARE(tail.report(), shown);
}

// Lines the helper writes about a stop this side asked for are kept only as recent output: a
// later death is not explained by an earlier, harmless cancellation.
void TestDiagnosticTail::ownStopIsNoExplanation()
{
    DiagnosticTail tail;
    // The false marks this line as output of a stop this side asked for. Twenty quiet lines then
    // push it out of the last eight, so the report shows only noise 14..20 and the assertion.
    tail.add(QStringLiteral("llama_decode: failed to decode, ret = 2 (aborted)"), false);
    for (const QString &line : noise(1, 20))
        tail.add(line);
    tail.add(QStringLiteral("GGML_ASSERT(n_tokens > 0) failed"));
    QCOMPARE(tail.report(), noise(14, 20) + QStringList{QStringLiteral("GGML_ASSERT(n_tokens > 0) failed")});
}

namespace {
QStringList capturedLog;
// Message handler that collects each Qt log message, so the test can compare exactly what the
// failure was logged as.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog << message;
}
} // namespace

// A helper that dies mid-sentence (an abort message cut short) leaves a last line without its
// newline: the report shows it.
void TestDiagnosticTail::lastLineWithoutNewlineIsReported()
{
    QTemporaryDir dir;
    const QString helper = dir.filePath(QStringLiteral("helper.sh"));
    QFile script(helper);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script announces itself ready, waits for one request line, writes a newline-ended stderr
    // line, then a final line with no newline, and exits with status 3.
    script.write("#!/bin/sh\n"
                 "echo '{\"ev\":\"ready\",\"protocol\":1,\"runtime\":\"script\"}'\n"
                 "read request\n"
                 "echo 'llama_model_loader: loaded meta data' >&2\n"
                 "printf 'GGML_ASSERT(n_dims >= 1) failed' >&2\n"
                 "exit 3\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));

    EngineInstance instance(helper);
    auto started = watch(instance.start());
    WAIT_DONE(started, 30000);
    QVERIFY2(!started->error, qPrintable(started->errorText()));
    // Logging is captured only around the load, so messages from start-up stay out of the
    // comparison.
    capturedLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    auto loaded = watch(instance.loadModel(QStringLiteral("/nowhere.gguf")));
    WAIT_DONE(loaded, 30000);
    // The old handler goes back before the comparisons, because a failing QCOMPARE returns from
    // the function and would leave captureLog installed.
    qInstallMessageHandler(previous);
    QCOMPARE(loaded->errorText(), QStringLiteral("EngineProcessException: the inference engine stopped unexpectedly (exit status 3)"));
    // First the stop itself is logged, then both stderr lines, the unterminated one included, each
    // with the same prefix.
    QCOMPARE(capturedLog, (QStringList{QStringLiteral("Inference engine: the inference engine stopped unexpectedly (exit status 3)"),
                                       QStringLiteral("Inference engine: llama_model_loader: loaded meta data"),
                                       QStringLiteral("Inference engine: GGML_ASSERT(n_dims >= 1) failed")}));
}

QTEST_GUILESS_MAIN(TestDiagnosticTail)
#include "test_diagnostic_tail.moc"
