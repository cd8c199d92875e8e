// A model whose chat template the helper does not recognise is prompted as ChatML: the
// application logs that once per model and names it when the model's reply is unusable. Runs
// the real helper, loader, strategy and enhancement session on generated models.
#include "core/telemetry.h"
#include "test_paths.h"
#include "enhancement/enhancement_providers.h"
#include "enhancement/enhancement_session.h"
#include "inference/inference_providers.h"
#include "inference/model_loader.h"
#include "support/tasks.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

namespace {

constexpr int engineMs = 120000;

// Grammar-valid, and every field invents a figure the prompt never gave: the checks empty
// them all, so the step fails with "empty_fields" whatever the template.
const QString prompt = QStringLiteral("Write about dogs and cats for kids");
const QString inventingReply = QStringLiteral(
    R"({"role":"You are a writer of 500 words.","context":"Kids like 3 pets.","task":"Write 300 words about dogs and cats for kids.","answer_shape":"Use 5 sections.","answer_quality":"Add 2 jokes."})");

QStringList logged;

void keepLines(QtMsgType, const QMessageLogContext &, const QString &line)
{
    logged.append(line);
}

int fallbackLines(const QString &modelId)
{
    int count = 0;
    for (const QString &line : logged)
        count += line.contains(QStringLiteral("chat template of model ") + modelId) ? 1 : 0;
    return count;
}

} // namespace

class TestTemplateFallback : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_models;

private slots:
    void initTestCase()
    {
        qputenv("CORVANE_ENGINE", (corvane::test::binDir() + QStringLiteral("/corvane-engine")).toUtf8());
        QVERIFY(m_models.isValid());
        for (const auto &[name, chatTemplate] : {std::pair{"chatml", "chatml"}, std::pair{"odd", "{{ bos }}{{ whatever }}"}}) {
            QProcess tool;
            tool.start((corvane::test::binDir() + QStringLiteral("/make-test-model")),
                       {"--out", m_models.filePath(QString::fromLatin1(name) + ".gguf"), "--seed", "3", "--steer",
                        inventingReply, "--chat-template", QString::fromLatin1(chatTemplate)});
            QVERIFY(tool.waitForFinished(engineMs));
            QCOMPARE(tool.exitCode(), 0);
        }
    }

    void unusableReplyNamesAnUnrecognisedTemplate_data()
    {
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("own ChatML template") << "chatml" << false;
        QTest::newRow("unrecognised template") << "odd" << true;
    }
    void unusableReplyNamesAnUnrecognisedTemplate()
    {
        QFETCH(QString, modelName);
        QFETCH(bool, fallback);
        InstalledModel record;
        record.modelId = modelName + QStringLiteral("-model");
        record.installPath = m_models.filePath(modelName + ".gguf");
        record.bytes = QFileInfo(record.installPath).size();
        record.installedAt = record.lastVerifiedAt = QDateTime::currentDateTimeUtc();
        InferenceProviders inference(
            [record]() -> QCoro::Task<std::optional<InstalledModel>> { co_return std::optional(record); });
        NullTelemetrySink telemetry;
        EnhancementProviders enhancement(&inference, &telemetry, [record] { return std::optional(record); });
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepLines);

        EnhancementSession session({prompt, QStringLiteral("manual"), false, enhancement.enhancementStrategyProvider(),
                                    &telemetry, [record] { return record.modelId; }});
        QSignalSpy failed(&session, &EnhancementSession::failureShown);
        session.start();
        QVERIFY(failed.wait(engineMs));
        QCOMPARE(session.errorStatus(), 422);
        QVERIFY(session.errorMessage().startsWith(QStringLiteral("The local model returned something unusable.")));
        QCOMPARE(session.errorMessage().contains(QStringLiteral("chat template")), fallback);

        // A second load of the same model, as after a swap or a helper that died, says nothing new.
        LlamaModelEngine *engine = inference.modelEngineProvider();
        const EngineHandle again = awaitTask(engine->load(record), engineMs);
        QCOMPARE(again->usesFallbackTemplate(), fallback);
        awaitTask(engine->unload(again), engineMs);
        qInstallMessageHandler(previous);
        QCOMPARE(fallbackLines(record.modelId), fallback ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestTemplateFallback)
#include "test_template_fallback.moc"
