// Installation, re-pick and start-up recovery on the real engine, with generated models served by
// the local fake service.
#include "install_world.h"

#include "../inference/engine_fixture.h"
#include "inference/llama_engine.h"
#include "inference/model_loader.h"
#include "support/tasks.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {
// Timeout in milliseconds for every wait that covers a download or an engine load: 120000 ms is
// two minutes.
constexpr int engineMs = 120000;

// Grows the file by exactly one byte, so its size no longer matches the stored record. The
// "resized" row uses it to get a size mismatch, not a missing file.
void appendByte(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("x", 1);
}
} // namespace

class TestModelInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installThenRepickSwapsWhileGenerating();
    void corruptDownloadNeverInstalled();
    void secondInstallWhileOneRuns();
    void sweepKeepsPartials();
    void installRemovesUnwantedPartials();
    void startupResolution_data();
    void startupResolution();

private:
    // One fake service is shared by every test function and built once in initTestCase. Each test
    // builds its own InstallWorld against it.
    std::unique_ptr<ModelServer> m_server;
};

void TestModelInstall::initTestCase()
{
    // QSKIP in initTestCase skips every test function, and m_server stays null.
    if (!engineAvailable())
        QSKIP("corvane-engine or make-test-model is not built");
    m_server = std::make_unique<ModelServer>();
    QVERIFY(m_server->ready());
}

void TestModelInstall::installThenRepickSwapsWhileGenerating()
{
    InstallWorld world(*m_server);
    ModelInstallController &controller = world.models->modelInstallProvider();
    DefaultModelLoader *loader = world.inference->modelLoaderProvider();
    loader->setRetireLimit(300ms);

    // A plain install of a. It is expected to end Installed, with the file at modelsDir/a.gguf,
    // the stored record and provider both naming a, and exactly three telemetry events in that
    // order.
    awaitTask(controller.install(m_server->entry(QStringLiteral("a"))), engineMs);
    QCOMPARE(controller.state(), OnboardingModelState{install_state::Installed{}});
    const QString pathA = QDir(world.modelsDir()).filePath(QStringLiteral("a.gguf"));
    QCOMPARE(world.preferences->getInstalledModel()->installPath, pathA);
    QCOMPARE(world.models->installedModelProvider().get()->modelId, QStringLiteral("a"));
    QCOMPARE(world.telemetry.names(), (QStringList{"model_download_started", "model_download_completed", "model_picked"}));
    // An explicit install reports via_auto_adopt false. The "adoptable" start-up row expects true.
    QCOMPARE(world.telemetry.last("model_picked").value("via_auto_adopt").toBool(), false);

    // A generation holds model a while the user re-picks b.
    LlamaInferenceRunner runner;
    // The latch keeps the generation open after the runner returns text, so model a is still held
    // while b is re-picked. It is released at the fire() call further down.
    auto mayEnd = Latch::create();
    QStringList events;
    // mayEnd is captured by value so the latch outlives this scope inside the coroutine. events
    // and runner are captured by reference and must stay alive until work is done.
    auto work = watch(loader->withLoaded([&, mayEnd](LoadedModel model) -> QCoro::Task<QString> {
        events << "generating on " + model.record.modelId;
        QString text = co_await runner.run(CancellationToken(), QString(), "root", model.handle, QString(), 120s,
                                           "Write about the sea.");
        co_await *mayEnd;
        co_return text;
    }));
    // Re-picking before the coroutine has started would not prove a swap under load, so wait until
    // it reports it is running on a.
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("generating on a"), engineMs);

    // Cleared so the name list checked after the re-pick holds only that re-pick's events.
    world.telemetry.events.clear();
    awaitTask(controller.repick(m_server->entry(QStringLiteral("b"))), engineMs);
    QCOMPARE(controller.state(), OnboardingModelState{install_state::Installed{}});
    // The re-pick finished while the generation is still blocked on the latch, so it did not wait
    // for model a to be released.
    QVERIFY(!work->done);
    auto current = watch(loader->requireLoaded());
    WAIT_DONE(current, engineMs);
    QCOMPARE(current->value->record.modelId, QStringLiteral("b"));
    // Model a's file is gone even though the generation that loaded it has not ended yet.
    QVERIFY2(!QFile::exists(pathA), "the replaced model file was not removed");
    QCOMPARE(world.preferences->getInstalledModel()->modelId, QStringLiteral("b"));
    QCOMPARE(world.telemetry.names(), (QStringList{"settings_model_repick_started", "model_download_started",
                                                   "model_download_completed", "model_picked",
                                                   "settings_model_repick_completed"}));
    QCOMPARE(world.telemetry.last("settings_model_repick_completed").value("from_model_id").toString(),
             QStringLiteral("a"));

    // Releasing the latch lets the generation on a finish. It must end without error despite the
    // swap.
    mayEnd->fire();
    WAIT_DONE(work, engineMs);
    QVERIFY2(!work->error, qPrintable(work->errorText()));

    // Re-picking the active model does nothing.
    world.telemetry.events.clear();
    // No timeout is passed, so awaitTask's default applies. A re-pick of the already active id is
    // expected to emit no telemetry at all.
    awaitTask(controller.repick(m_server->entry(QStringLiteral("b"))));
    QVERIFY(world.telemetry.events.isEmpty());
}

void TestModelInstall::corruptDownloadNeverInstalled()
{
    InstallWorld world(*m_server);
    ModelInstallController &controller = world.models->modelInstallProvider();
    ModelCatalogEntry wrong = m_server->entry(QStringLiteral("a"));
    // The expected digest is replaced by one the served file does not have, so verification must
    // fail with the integrity category.
    wrong.sha256 = QStringLiteral("0").repeated(64);
    awaitTask(controller.install(wrong), engineMs);
    QCOMPARE(controller.state(), OnboardingModelState{(install_state::InstallFailed{wrong, FailureCategory::integrity})});
    QVERIFY(!world.preferences->getInstalledModel());
    QVERIFY(!world.models->installedModelProvider().get());
    // Nothing is left in the folder, neither a finished file nor a partial download.
    QVERIFY(QDir(world.modelsDir()).entryList(QDir::Files).isEmpty());
    QCOMPARE(world.telemetry.last("model_download_failed").value("category").toString(), QStringLiteral("integrity"));
}

void TestModelInstall::secondInstallWhileOneRuns()
{
    InstallWorld world(*m_server);
    ModelInstallController &controller = world.models->modelInstallProvider();
    ModelCatalogEntry slow = m_server->entry(QStringLiteral("a"));
    // The query asks the fake service to throttle this download, so the first install is still
    // running when the second one starts.
    slow.downloadUrl.setQuery(QStringLiteral("rate=2000000"));
    // watch rather than awaitTask: the first install keeps running in the background.
    auto first = watch(controller.install(slow));
    // The second install is refused at once with category unknown, without disturbing the first.
    // It uses the default timeout because it does not download.
    awaitTask(controller.install(m_server->entry(QStringLiteral("b"))));
    QCOMPARE(controller.state(),
             OnboardingModelState{(install_state::InstallFailed{m_server->entry(QStringLiteral("b")), FailureCategory::unknown})});
    // After the refusal the controller goes back to reporting the first install's download.
    QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<install_state::Downloading>(controller.state()), 10000);
    WAIT_DONE(first, engineMs);
    QCOMPARE(controller.state(), OnboardingModelState{install_state::Installed{}});
    QCOMPARE(world.models->installedModelProvider().get()->modelId, QStringLiteral("a"));
    // The install warms the loader up; let that load end before the loader goes away.
    QCOMPARE(awaitTask(world.inference->modelLoaderProvider()->requireLoaded(), engineMs).record.modelId,
             QStringLiteral("a"));
}

void TestModelInstall::sweepKeepsPartials()
{
    InstallWorld world(*m_server);
    QDir dir(world.modelsDir());
    dir.mkpath(QStringLiteral("."));
    for (const char *name : {"kept.gguf", "old.gguf", "other.gguf", ".hidden.gguf", "User.GGUF", "mixed.Gguf",
                             "next.gguf.partial", "notes.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    InstalledModel kept = recordFor(dir.filePath(QStringLiteral("kept.gguf")), QStringLiteral("a"));
    // The sweep removes old.gguf, other.gguf and .hidden.gguf: names ending exactly in ".gguf"
    // other than the kept path, hidden ones included. QDir::Hidden in the listing proves
    // .hidden.gguf is really gone. The case-sensitive Name sort puts "User.GGUF" before the
    // lower-case names.
    world.models->modelInstallProvider().sweepOrphans(kept);
    // Exactly ".gguf": a name in other letter case is the user's, not ours.
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"User.GGUF", "kept.gguf", "mixed.Gguf", "next.gguf.partial", "notes.txt"}));
}

void TestModelInstall::installRemovesUnwantedPartials()
{
    InstallWorld world(*m_server);
    QDir dir(world.modelsDir());
    dir.mkpath(QStringLiteral("."));
    // A cancelled download of another model, and a file that only looks like a partial.
    for (const char *name : {"b.gguf.partial", "keep.GGUF.PARTIAL"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The files have contents, so only their names decide whether they are removed.
        file.write(QByteArray(1000, 'x'));
    }
    ModelInstallController &controller = world.models->modelInstallProvider();
    // Removing b's partial is logged at info level with its full path. ignoreMessage declares that
    // exact text as expected.
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("Removed unfinished download no longer wanted: ")
                                               + dir.filePath(QStringLiteral("b.gguf.partial"))));
    awaitTask(controller.install(m_server->entry(QStringLiteral("a"))), engineMs);
    QCOMPARE(controller.state(), OnboardingModelState{install_state::Installed{}});
    // b.gguf.partial is removed by the install. keep.GGUF.PARTIAL survives because the suffix
    // match is case-sensitive.
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name), (QStringList{"a.gguf", "keep.GGUF.PARTIAL"}));
    // As in secondInstallWhileOneRuns, the load the install starts is awaited before the world is
    // destroyed.
    QCOMPARE(awaitTask(world.inference->modelLoaderProvider()->requireLoaded(), engineMs).record.modelId,
             QStringLiteral("a"));
}

void TestModelInstall::startupResolution_data()
{
    // setup picks what is done to the record and the folder before start-up. The other two columns
    // give the expected recovery cause and active model id.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected"); // "none", "missing", "sizeMismatch"
    QTest::addColumn<QString>("activeId"); // the record after start-up; empty: none
    QTest::newRow("model loads") << "present" << "none" << "a";
    QTest::newRow("never installed goes to the picker, not recovery") << "no record" << "none" << "";
    QTest::newRow("file deleted") << "deleted" << "missing" << "a";
    QTest::newRow("file changed size") << "resized" << "sizeMismatch" << "a";
    // The recorded file is deleted, but an identical copy under another name is adopted. The
    // record and provider move to the new path.
    QTest::newRow("file deleted, a matching file on disk is adopted") << "adoptable" << "none" << "a";
    // A file of the recorded size alone is not adopted when its content differs, so recovery still
    // reports the file as missing.
    QTest::newRow("file deleted, same size but other content is not adopted") << "impostor" << "missing" << "a";
}

void TestModelInstall::startupResolution()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    QFETCH(QString, activeId);

    InstallWorld world(*m_server);
    QDir dir(world.modelsDir());
    dir.mkpath(QStringLiteral("."));
    const QString installed = dir.filePath(QStringLiteral("a.gguf"));
    // A copy of the served model a at a.gguf gives a record that matches the file on disk in size
    // and content.
    QFile::copy(m_server->modelPath(QStringLiteral("a")), installed);
    InstalledModel record = recordFor(installed, QStringLiteral("a"));
    if (setup == QLatin1String("no record"))
        QFile::remove(installed); // otherwise start-up would adopt it
    if (setup != QLatin1String("no record"))
        awaitTask(world.preferences->setInstalledModel(record));
    if (setup == QLatin1String("deleted") || setup == QLatin1String("adoptable") || setup == QLatin1String("impostor"))
        QFile::remove(installed);
    if (setup == QLatin1String("resized"))
        appendByte(installed);
    if (setup == QLatin1String("adoptable"))
        QFile::copy(m_server->modelPath(QStringLiteral("a")), dir.filePath(QStringLiteral("my-model.gguf")));
    if (setup == QLatin1String("impostor")) {
        QFile impostor(dir.filePath(QStringLiteral("my-model.gguf")));
        QVERIFY(impostor.open(QIODevice::WriteOnly));
        // Resizing an empty file fills it with zero bytes up to the catalogue size, giving the
        // right size with different content.
        impostor.resize(m_server->entry(QStringLiteral("a")).bytes);
    }
    // Adoption is logged at info level with the model id.
    if (setup == QLatin1String("adoptable"))
        QTest::ignoreMessage(QtInfoMsg, "Reclaimed on-disk model at startup: a");

    // The providers read the record when first asked, as at start-up.
    world.models = std::make_unique<ModelProviders>(world.preferences.get(), world.inference.get(), &world.telemetry,
                                                    [&] {
                                                        // Same folder and catalogue as the world's own
                                                        // providers. Only the fresh ModelProviders instance,
                                                        // reading the stored record for the first time,
                                                        // differs.
                                                        ModelProviders::Options options;
                                                        options.modelsDir = world.modelsDir();
                                                        options.catalogAddress = m_server->catalogPath;
                                                        return options;
                                                    }());
    // recovery is set only when a record exists, its file is missing or the wrong size, and
    // nothing was adopted.
    const StartupModelResolution resolution = awaitTask(world.models->resolveStartupModel(), engineMs);
    if (expected == QLatin1String("none")) {
        QVERIFY(!resolution.recovery);
    } else {
        QVERIFY(resolution.recovery);
        // The recovery carries the stored record unchanged, not the adopted or current file's
        // details.
        QCOMPARE(resolution.recovery->installedModel, record);
        QCOMPARE(resolution.recovery->cause,
                 expected == QLatin1String("missing") ? RecoveryCause::missing : RecoveryCause::sizeMismatch);
    }
    const auto active = world.models->installedModelProvider().get();
    // An empty activeId stands for no active model, so a null provider value is mapped to an empty
    // string before comparing.
    QCOMPARE(active ? active->modelId : QString(), activeId);
    // Adoption rewrites both the provider's record and the stored preference to the adopted file's
    // path, and reports via_auto_adopt true.
    if (setup == QLatin1String("adoptable")) {
        QCOMPARE(active->installPath, dir.filePath(QStringLiteral("my-model.gguf")));
        QCOMPARE(world.preferences->getInstalledModel()->installPath, active->installPath);
        QCOMPARE(world.telemetry.last("model_picked").value("via_auto_adopt").toBool(), true);
    }
}

QTEST_GUILESS_MAIN(TestModelInstall)
#include "test_model_install.moc"
