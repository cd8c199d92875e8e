// The model screens in a real window under a window manager, driven with X input (xdotool),
// against generated models on the local fake service. Screenshots go to $CORVANE_SCREENSHOT_DIR
// when it is set.
#include "install_world.h"

#include "../inference/engine_fixture.h"
#include "models/local_model_file.h"
#include "models/model_management_section.h"
#include "models/model_picker_step.h"
#include "models/model_pieces.h"
#include "models/model_recovery_screen.h"
#include "models/model_screen_logic.h"
#include "support/tasks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::testing;

namespace {
// Timeout in milliseconds for waits that include a download or a model load in the engine: two
// minutes.
constexpr int engineMs = 120000;

// Waits at most 10 s and ignores the exit status and output. A tool that fails only shows up as a
// later timeout or a failed check.
void runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
}

// Widgets added to a shown layout become visible on the next turn of the event loop.
template <typename Find>
auto waitFor(Find find)
{
    // found has whatever pointer type find returns, so one helper serves buttons, widgets and
    // cards alike.
    decltype(find()) found = nullptr;
    // qWaitFor keeps the event loop turning while polling for up to 10 s. On timeout a null of the
    // same type comes back, and xclick's QVERIFY reports it.
    if (!QTest::qWaitFor([&] { return (found = find()) != nullptr; }, 10000))
        return decltype(find())(nullptr);
    return found;
}

// A real pointer click at the widget's centre.
void xclick(QWidget *widget)
{
    // QVERIFY in a void function records the failure and returns, so a null or hidden widget is
    // never clicked.
    QVERIFY(widget && widget->isVisible());
    // xdotool works in screen coordinates, so the centre is mapped to global before moving the
    // pointer and pressing button 1.
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                        QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void xkey(const QString &key)
{
    // The key goes to whichever window holds focus, which is why callers check a widget's focus
    // before sending keys.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
}

void screenshot(const QString &name)
{
    // With the variable unset, no screenshot is taken and no tool is run.
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Pending paints are handled first so the capture of the whole root window shows the current
    // state.
    QApplication::processEvents();
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QDir(dir).filePath(name)});
}

// Returns the first visible child of type T whose text matches exactly. Hidden widgets from an
// earlier state of the screen never match.
template <typename T = QAbstractButton>
T *findByText(QWidget *root, const QString &text)
{
    for (T *widget : root->findChildren<T *>()) {
        if (widget->isVisible() && widget->text() == text)
            return widget;
    }
    return nullptr;
}

// True only for a visible label whose whole text matches; partial text does not count.
bool showsText(QWidget *root, const QString &text)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text() == text)
            return true;
    }
    return false;
}

// Cards are found by their accessible name: display name plus " model card", for example "Model B
// model card".
QWidget *cardNamed(QWidget *root, const QString &displayName)
{
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (widget->isVisible() && widget->accessibleName() == displayName + QStringLiteral(" model card"))
            return widget;
    }
    return nullptr;
}

// A top-level window holding one screen, shown and activated like the application's window.
struct ScreenWindow {
    // The window is 680 by 600 with zero margins, so the screen fills it.
    explicit ScreenWindow(QWidget *screen)
    {
        window.resize(680, 600);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        window.show();
        window.raise();
        window.activateWindow();
        // When activation is not reported within 10 s, the window being exposed is accepted
        // instead.
        QVERIFY(QTest::qWaitForWindowActive(&window, 10000) || QTest::qWaitForWindowExposed(&window, 10000));
    }
    // The layout reparents the screen to this window, so the screen is deleted together with the
    // ScreenWindow.
    QWidget window;
};
} // namespace

class TestModelScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sizes_data();
    void sizes();
    void visibleAndRecommended();
    void pickerPickCancelPickAgainFinish();
    void recoveryRetryRestoresModel();
    void recoveryPickDifferent();
    void managementSectionRepicks();
    void localModelFile_data();
    void localModelFile();

private:
    // One throttled fake service is shared by every test, built in initTestCase.
    std::unique_ptr<ModelServer> m_server;
};

void TestModelScreens::initTestCase()
{
    if (!engineAvailable())
        QSKIP("corvane-engine or make-test-model is not built");
    // Slow enough that a person (and the test) sees the progress and can cancel.
    m_server = std::make_unique<ModelServer>(QStringList{QStringLiteral("--rate"), QStringLiteral("3000000")});
    // Every later test relies on the service having started.
    QVERIFY(m_server->ready());
}

void TestModelScreens::sizes_data()
{
    // received and total are byte counts. left and right are the texts expected on either side of
    // the progress bar.
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    // A zero total shows 0%, not a division by zero.
    QTest::newRow("nothing") << qint64(0) << qint64(0) << "Downloading 0%" << "0 KB / 0 KB";
    // 1536 of 3072 bytes is 50%, and the 1.5 KB received is shown rounded as "2 KB".
    QTest::newRow("kilobytes round") << qint64(1536) << qint64(3 * 1024) << "Downloading 50%" << "2 KB / 3 KB";
    // 3<<19 is 1572864 bytes, shown as "1.5 MB". 3<<30 is shown as "3.00 GB". 1.5 MB of 3 GB is
    // under 1%, so the left text reads 0%.
    QTest::newRow("megabytes one decimal") << qint64(3 << 19) << (qint64(3) << 30) << "Downloading 0%"
                                           << "1.5 MB / 3.00 GB";
    QTest::newRow("complete") << (qint64(3) << 30) << (qint64(3) << 30) << "Downloading 100%" << "3.00 GB / 3.00 GB";
}

void TestModelScreens::sizes()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, left);
    QFETCH(QString, right);
    model_pieces::DownloadProgress progress;
    // With the third argument false, the texts show byte progress.
    progress.setProgress(received, total, false);
    QCOMPARE(progress.leftText(), left);
    QCOMPARE(progress.rightText(), right);
    // With the third argument true, the left text reads "Verifying..." whatever the counts are.
    progress.setProgress(received, total, true);
    QCOMPARE(progress.leftText(), QStringLiteral("Verifying..."));
    // Entry sizes use one decimal for gigabytes (1<<30 is "1.0 GB"), unlike the two in progress
    // text. 500<<20 is shown as "500 MB".
    QCOMPARE(model_screens::formatEntrySize(qint64(1) << 30), QStringLiteral("1.0 GB"));
    QCOMPARE(model_screens::formatEntrySize(qint64(500) << 20), QStringLiteral("500 MB"));
}

void TestModelScreens::visibleAndRecommended()
{
    using Json = nlohmann::ordered_json;
    // Builds one catalogue entry as JSON. The digest is the id's first character repeated to 64
    // characters, which only keeps entries distinct, since nothing is downloaded.
    auto entry = [](const char *id, int ram, double score, Json platforms) {
        return Json{{"id", id}, {"display_name", id}, {"description", "d"}, {"bytes", 10},
                    {"sha256", QString(QChar(id[0])).repeated(64).toStdString()}, {"min_ram_gb", ram},
                    {"quality_label", "basic"}, {"benchmark_score", score}, {"supported_platforms", platforms},
                    {"download_url", "https://example.com/x"}};
    };
    const ModelCatalog catalog = ModelCatalog::fromJson(
        Json{{"schema_version", 1},
             {"entries", Json::array({entry("a", 4, 0.8, {"linux"}), entry("b", 16, 0.95, {"linux"}),
                                      entry("c", 8, 0.9, {"linux"}), entry("d", 2, 0.99, {"windows"})})}});
    // d lists only windows and is dropped. The rest come back as b, c, a.
    const auto visible = model_screens::platformVisibleEntries(catalog, Platform::linux);
    QStringList ids;
    for (const auto &e : visible)
        ids << e.id;
    QCOMPARE(ids, (QStringList{"b", "c", "a"}));
    // With 8 GB, b (16 GB) does not fit, and c (8 GB) is expected ahead of a (4 GB).
    QCOMPARE(model_screens::recommended(visible, DefaultHardwareChecker(8))->id, QStringLiteral("c"));
    // With 3 GB, not even a (4 GB) fits, so nothing is recommended and smallestModelText names 4
    // GB against 3 GB.
    QVERIFY(!model_screens::recommended(visible, DefaultHardwareChecker(3)));
    QCOMPARE(model_screens::smallestModelText(visible, 3),
             QStringLiteral("The smallest model needs at least 4 GB RAM. Your machine has 3 GB."));
}

void TestModelScreens::pickerPickCancelPickAgainFinish()
{
    InstallWorld world(*m_server);
    int nextSteps = 0;
    // The step's next callback counts completions. The step is owned by the ScreenWindow built
    // from it.
    auto *step = new ModelPickerStep(*world.models, [&] { ++nextSteps; });
    ScreenWindow screen(step);

    QTRY_VERIFY_WITH_TIMEOUT(findByText(step, QStringLiteral("Install")), 10000);
    // Only the picker-shown event is expected so far. Its available_models lists the two models
    // the fake service serves.
    QTRY_COMPARE(world.telemetry.names(), QStringList{"model_picker_shown"});
    QCOMPARE(world.telemetry.last("model_picker_shown").value("available_models").toStringList(),
             (QStringList{"a", "b"}));
    QVERIFY(showsText(step, QStringLiteral("Pick a local model")));
    screenshot(QStringLiteral("models-picker-list.png"));

    // The recommended model is preselected; install it, watch it progress, cancel.
    xclick(waitFor([&] { return findByText(step, QStringLiteral("Install")); }));
    QTRY_VERIFY_WITH_TIMEOUT(findByText(step, QStringLiteral("Cancel")), 10000);
    QVERIFY(showsText(step, QStringLiteral("Installing Model A")));
    // received above zero proves bytes arrived before Cancel is pressed, which relies on the
    // throttled service. std::get throws if the state is not Downloading.
    QTRY_VERIFY_WITH_TIMEOUT(std::get<install_state::Downloading>(world.models->modelInstallProvider().state()).received > 0,
                             10000);
    screenshot(QStringLiteral("models-picker-progress.png"));
    // Pressing Cancel stops the download. The screen then says so.
    xclick(waitFor([&] { return findByText(step, QStringLiteral("Cancel")); }));
    QTRY_VERIFY_WITH_TIMEOUT(showsText(step, QStringLiteral("Download cancelled.")), 10000);
    screenshot(QStringLiteral("models-picker-cancelled.png"));

    // Back to the list with the cancelled model still chosen; pick the other one and finish.
    xclick(waitFor([&] { return findByText(step, QStringLiteral("Pick a different model")); }));
    QTRY_VERIFY_WITH_TIMEOUT(cardNamed(step, QStringLiteral("Model B")), 10000);
    // Going back keeps a selected, and the controller is idle in the picker.
    QCOMPARE(std::get<install_state::PickerIdle>(world.models->modelInstallProvider().state()).selected->id,
             QStringLiteral("a"));
    // A real click on b's card changes the controller's selection to b.
    xclick(waitFor([&] { return cardNamed(step, QStringLiteral("Model B")); }));
    QTRY_COMPARE(std::get<install_state::PickerIdle>(world.models->modelInstallProvider().state()).selected->id,
                 QStringLiteral("b"));
    xclick(waitFor([&] { return findByText(step, QStringLiteral("Install")); }));
    // The next-step callback runs once, after b is installed.
    QTRY_COMPARE_WITH_TIMEOUT(nextSteps, 1, engineMs);
    QCOMPARE(world.preferences->getInstalledModel()->modelId, QStringLiteral("b"));
    // Once another model is installed, the cancelled partial of a is no longer wanted.
    QVERIFY(!QFile::exists(QDir(world.modelsDir()).filePath(QStringLiteral("a.gguf.partial"))));
    QCOMPARE(awaitTask(world.inference->modelLoaderProvider()->requireLoaded(), engineMs).record.modelId,
             QStringLiteral("b"));
}

void TestModelScreens::recoveryRetryRestoresModel()
{
    InstallWorld world(*m_server);
    const QString missing = QDir(world.modelsDir()).filePath(QStringLiteral("a.gguf"));
    // A record built from the served file of a, but pointing at a path in the models folder that
    // holds no file.
    InstalledModel record = recordFor(m_server->modelPath(QStringLiteral("a")), QStringLiteral("a"));
    record.installPath = missing;
    awaitTask(world.preferences->setInstalledModel(record));
    world.models = std::make_unique<ModelProviders>(world.preferences.get(), world.inference.get(), &world.telemetry,
                                                    [&] {
                                                        // Fresh providers read that record as at start-up,
                                                        // and start-up resolution reports it as missing.
                                                        ModelProviders::Options options;
                                                        options.modelsDir = world.modelsDir();
                                                        options.catalogAddress = m_server->catalogPath;
                                                        return options;
                                                    }());
    const auto resolution = awaitTask(world.models->resolveStartupModel(), engineMs);
    QVERIFY(resolution.recovery);
    // The screen reads the recovery from this provider.
    world.models->recoveryStateProvider().set(resolution.recovery);

    auto *recovery = new ModelRecoveryScreen(*world.models);
    int recovered = 0;
    QObject::connect(recovery, &ModelRecoveryScreen::recovered, recovery, [&] { ++recovered; });
    ScreenWindow screen(recovery);
    // Retry must hold focus, so the Return key sent next presses it.
    QTRY_VERIFY(findByText(recovery, QStringLiteral("Retry")) && findByText(recovery, QStringLiteral("Retry"))->hasFocus());
    QVERIFY(showsText(recovery, QStringLiteral("Local model unavailable")));
    QVERIFY(showsText(recovery, QStringLiteral("We couldn't find the model file for \"a\". It may have been deleted or moved.")));
    QTRY_COMPARE(world.telemetry.last("recovery_surface_shown").value("cause").toString(), QStringLiteral("missing"));
    screenshot(QStringLiteral("models-recovery.png"));

    // Return goes to the focused Retry button and starts reinstalling a.
    xkey(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(findByText(recovery, QStringLiteral("Cancel")), 10000);
    QVERIFY(showsText(recovery, QStringLiteral("Installing Model A")));
    screenshot(QStringLiteral("models-recovery-progress.png"));
    // The recovered signal fires once the reinstall ends.
    QTRY_COMPARE_WITH_TIMEOUT(recovered, 1, engineMs);
    QVERIFY(!world.models->recoveryStateProvider().get());
    // The reinstall restores the file at the recorded path, and the engine loads it from there.
    QCOMPARE(awaitTask(world.inference->modelLoaderProvider()->requireLoaded(), engineMs).record.installPath, missing);
}

void TestModelScreens::recoveryPickDifferent()
{
    InstallWorld world(*m_server);
    // The id gone-model is not in the catalogue. The cause is set directly, without start-up
    // resolution.
    InstalledModel record = recordFor(m_server->modelPath(QStringLiteral("a")), QStringLiteral("gone-model"));
    record.installPath = QDir(world.modelsDir()).filePath(QStringLiteral("gone-model.gguf"));
    world.models->recoveryStateProvider().set(RecoveryState{record, RecoveryCause::sizeMismatch});
    auto *recovery = new ModelRecoveryScreen(*world.models);
    ScreenWindow screen(recovery);
    QTRY_VERIFY(findByText(recovery, QStringLiteral("Retry")));
    QVERIFY(showsText(recovery, QStringLiteral("The model file for \"gone-model\" is the wrong size. It may have been "
                                               "replaced or corrupted.")));
    // The model is no longer in the catalogue: Retry falls back to the list.
    xclick(waitFor([&] { return findByText(recovery, QStringLiteral("Retry")); }));
    QTRY_VERIFY_WITH_TIMEOUT(showsText(recovery, QStringLiteral("Pick a different model")), 10000);
    QVERIFY(showsText(recovery, QStringLiteral("Picking a different model will replace your previous one.")));
    screenshot(QStringLiteral("models-recovery-pick.png"));
    QPushButton *tileB = nullptr;
    // Model tiles are push buttons named by display name alone. The last visible match is used.
    for (auto *button : recovery->findChildren<QPushButton *>()) {
        if (button->isVisible() && button->accessibleName() == QLatin1String("Model B"))
            tileB = button;
    }
    // Clicking the tile alone is enough. The recovery clears and b is recorded without an Install
    // press.
    xclick(tileB);
    QTRY_VERIFY_WITH_TIMEOUT(!world.models->recoveryStateProvider().get(), engineMs);
    QCOMPARE(world.preferences->getInstalledModel()->modelId, QStringLiteral("b"));
    // The load started by the install is awaited before the world is destroyed.
    awaitTask(world.inference->modelLoaderProvider()->requireLoaded(), engineMs);
}

void TestModelScreens::managementSectionRepicks()
{
    InstallWorld world(*m_server);
    // a is installed and loaded before the section is shown, so it opens with a as the active
    // model.
    awaitTask(world.models->modelInstallProvider().install(m_server->entry(QStringLiteral("a"))), engineMs);
    awaitTask(world.inference->modelLoaderProvider()->requireLoaded(), engineMs);
    auto *section = new ModelManagementSection(*world.models);
    ScreenWindow screen(section);
    QTRY_VERIFY(showsText(section, QStringLiteral("Active")));
    // The single "Use this model" button belongs to b, the only model that is not active.
    QAbstractButton *use = findByText(section, QStringLiteral("Use this model"));
    QVERIFY(use);
    screenshot(QStringLiteral("models-settings.png"));
    xclick(use);
    QTRY_COMPARE_WITH_TIMEOUT(world.models->installedModelProvider().get()->modelId, QStringLiteral("b"), engineMs);
    // After the switch, a "Use this model" button is shown again, now for a.
    QTRY_VERIFY(findByText(section, QStringLiteral("Use this model")));
    QCOMPARE(awaitTask(world.inference->modelLoaderProvider()->requireLoaded(), engineMs).record.modelId,
             QStringLiteral("b"));
}

void TestModelScreens::localModelFile_data()
{
    // kind is model, random or truncated. copy chooses between copying into the models folder and
    // using the file in place.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QString>("refusal"); // empty: the file is taken
    const QString notGguf = QStringLiteral("This file is not a GGUF model file.");
    // The text ends in ": " and is matched with startsWith, since the engine's reason follows it.
    const QString notLoadable = QStringLiteral("This file could not be loaded as a chat model: ");
    QTest::newRow("model copied") << "model" << true << QString();
    QTest::newRow("model used in place") << "model" << false << QString();
    QTest::newRow("random bytes copied") << "random" << true << notGguf;
    QTest::newRow("random bytes in place") << "random" << false << notGguf;
    QTest::newRow("truncated model copied") << "truncated" << true << notLoadable;
    QTest::newRow("truncated model in place") << "truncated" << false << notLoadable;
}

// "Use a model file on this computer" through the chooser as the button runs it: the file is
// loaded in the real engine before it is recorded; a file that does not load is refused with the
// reason, nothing is recorded and no copy of it stays in the models folder.
void TestModelScreens::localModelFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, copy);
    QFETCH(QString, refusal);
    InstallWorld world(*m_server);
    QTemporaryDir downloads;
    // Spaces and brackets in the name are deliberate. The test expects the id
    // "local-my-model-q4-", with each run of them turned into one hyphen, including the trailing
    // ")".
    const QString source = downloads.filePath(QStringLiteral("My Model (Q4).gguf"));
    QByteArray bytes;
    {
        // Model b's real bytes are the starting point for every kind.
        QFile model(m_server->modelPath(QStringLiteral("b")));
        QVERIFY(model.open(QIODevice::ReadOnly));
        bytes = model.readAll();
    }
    if (kind == QLatin1String("truncated"))
        bytes.truncate(bytes.size() / 2);
    if (kind == QLatin1String("random")) {
        // Every byte is replaced, so the file no longer looks like a GGUF file.
        for (char &byte : bytes)
            byte = char(QRandomGenerator::global()->bounded(256));
    }
    {
        QFile out(source);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
    }

    LocalModelFileChooser chooser(*world.models);
    chooser.show();
    int installed = 0;
    QObject::connect(&chooser, &LocalModelFileChooser::installed, &chooser, [&] { ++installed; });
    // useFile returns true only when the file was loaded and recorded.
    const bool taken = awaitTask(chooser.useFile(source, copy), engineMs);
    const QString expectedPath =
        copy ? QDir(world.modelsDir()).filePath(QStringLiteral("local-my-model-q4-.gguf")) : source;

    // The source file stays where it is in every row, taken or refused.
    QVERIFY(QFileInfo::exists(source));
    if (!refusal.isEmpty()) {
        QVERIFY(!taken);
        QCOMPARE(installed, 0);
        QVERIFY2(chooser.statusText().startsWith(refusal), qPrintable(chooser.statusText()));
        QVERIFY(!world.models->installedModelProvider().get());
        QVERIFY(!world.preferences->getInstalledModel());
        // A refused copy leaves nothing behind in the models folder.
        const QStringList left = QDir(world.modelsDir()).entryList(QDir::Files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));
        return;
    }
    QVERIFY2(taken, qPrintable(chooser.statusText()));
    QCOMPARE(installed, 1);
    QCOMPARE(chooser.statusText(), QStringLiteral("Using ") + QFileInfo(expectedPath).fileName() + QStringLiteral("."));
    const std::optional<InstalledModel> stored = world.preferences->getInstalledModel();
    QVERIFY(stored);
    QCOMPARE(stored->modelId, QStringLiteral("local-my-model-q4-"));
    QCOMPARE(stored->installPath, expectedPath);
    // The stored size and digest come from the source file's actual contents.
    QCOMPARE(stored->bytes, qint64(bytes.size()));
    QCOMPARE(stored->sha256, fileSha(source));
    QCOMPARE(world.models->installedModelProvider().get()->installPath, expectedPath);
    QCOMPARE(fileSha(expectedPath), fileSha(source));
    // Used in place, nothing is written to the models folder. Copied, exactly one file is there.
    QCOMPARE(QDir(world.modelsDir()).entryList(QDir::Files),
             copy ? QStringList{QFileInfo(expectedPath).fileName()} : QStringList{});
    // The loader loads from the recorded path: the copy or the source.
    QCOMPARE(awaitTask(world.inference->modelLoaderProvider()->requireLoaded(), engineMs).record.installPath,
             expectedPath);
}

QTEST_MAIN(TestModelScreens)
#include "test_model_screens.moc"
