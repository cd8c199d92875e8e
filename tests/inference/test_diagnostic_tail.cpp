// Which of the helper's stderr lines a failure report shows.
#include "inference/diagnostic_tail.h"

#include <QTest>

using namespace corvane;

namespace {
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
};

void TestDiagnosticTail::report_data()
{
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("a short quiet output is shown whole") << noise(1, 3) << noise(1, 3);
    QTest::newRow("a quiet output shows its last lines") << noise(1, 300) << noise(293, 300);

    const QString loadError = "llama_model_load: error loading model: tensor 'blk.0' data is not within the file bounds";
    QTest::newRow("an error long before the end comes first")
        << QStringList{loadError} + noise(1, 300) << QStringList{loadError} + noise(293, 300);

    const QString assertion = "/build/ggml/src/ggml.c:1630: GGML_ASSERT(view_src == NULL) failed";
    QTest::newRow("an explaining line among the last ones is shown once, first")
        << noise(1, 20) + QStringList{assertion} + noise(21, 22)
        << QStringList{assertion} + noise(16, 22);

    QStringList oom{"ggml_backend_cpu_buffer_type_alloc_buffer: failed to allocate buffer of size 4096 MiB",
                    "terminate called after throwing an instance of 'std::bad_alloc'", "Aborted (core dumped)",
                    "FATAL: out of memory"};
    QTest::newRow("every kind of failure line counts") << oom + noise(1, 50) << oom + noise(43, 50);

    QStringList errors;
    for (int i = 1; i <= 20; ++i)
        errors << QStringLiteral("parse: error parsing grammar %1").arg(i);
    QStringList latestErrors = errors.mid(12);
    QTest::newRow("only the latest explaining lines are kept")
        << errors + noise(1, 30) << latestErrors + noise(23, 30);

    const QStringList lookalikes{"set_abort_callback: call", "sched_reserve: reserving full memory module",
                                 "llama_context: error_count = 0", "print_info: n_expert_used = 0"};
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

QTEST_GUILESS_MAIN(TestDiagnosticTail)
#include "test_diagnostic_tail.moc"
