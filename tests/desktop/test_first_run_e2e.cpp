// A new user's first run on a real X desktop (Xvfb + openbox), driven only from outside with real
// key presses, as a person would: the onboarding pages from an empty home, a shortcut rebound on
// the way, the launch switch, the usage-data answer, the model downloaded from the local fake
// service, the try-it page enhanced on the real helper with a generated model, the finish; then a
// restart lands in the tray as a returning user with the palette on its shortcut.

#include "desktop/corvane_process.h"
#include "enhancement/recorded_replies.h"
#include "enhancement/steered_model.h"
#include "host/desktop_driver.h"
#include "inference/engine_fixture.h"
#include "models/fake_service.h"
#include "shell/frame_shadow.h"
#include "test_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::testing;

namespace {

constexpr int engineMs = 60000;

const QString tryItSample =
    QStringLiteral("Help me write a professional email to my team about the upcoming project deadline");
const QString tryItReply = fiveFieldReply(
    QStringLiteral("You are a project manager who writes clear, friendly emails to your team."),
    QStringLiteral("The team is working towards an upcoming project deadline."),
    QStringLiteral("Write a professional email to my team about the upcoming project deadline"),
    QStringLiteral("A short email with a subject line, a greeting, the deadline with next steps, and a sign-off"),
    QStringLiteral("A good email says plainly what is due and who does what..."));
// What the checks and assembly make of that reply (the answer shape's last clause is cut).
const QString tryItEnhanced =
    QStringLiteral("You are a project manager who writes clear, friendly emails to your team.\n\n"
                   "Help me write a professional email to my team about the upcoming project deadline\n\n"
                   "A short email with a subject line, a greeting, the deadline with next steps.\n\n"
                   "A good email says plainly what is due and who does what.\n\n"
                   "{{team}}");

QString findWindow(const QString &title)
{
    const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                     QLatin1Char('^') + title + QLatin1Char('$')})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids)
        if (xdotool({QStringLiteral("getwindowname"), id}) == title)
            return id;
    return {};
}

QRect windowGeometry(const QString &id)
{
    QHash<QString, int> g;
    for (const QString &line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(QLatin1Char('\n')))
        g.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    return {g.value(QStringLiteral("X")), g.value(QStringLiteral("Y")), g.value(QStringLiteral("WIDTH")),
            g.value(QStringLiteral("HEIGHT"))};
}

// The frame the window holds: the window has see-through room around it on every side.
QRect frameGeometry(const QString &id)
{
    return windowGeometry(id).marginsRemoved(corvane::FrameShadow::kMargins);
}

// The screen as a person sees it; kept under the build folder for a look afterwards.
QImage screenshot(const QString &name)
{
    const QString dir = corvane::test::binDir() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/first-run-") + name + QStringLiteral(".png");
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}

// Whether the enhancement shows its result, as a person sees it: the filled Accept button at the
// bottom right of the window (nothing else there is dark in the light look).
bool acceptShown(const QString &window)
{
    const QRect g = frameGeometry(window);
    const QImage screen = screenshot(QStringLiteral("enhancement"));
    const QRect area(g.x() + g.width() * 8 / 10, g.y() + g.height() * 85 / 100, g.width() / 5, g.height() * 10 / 100);
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (screen.valid(x, y) && qGray(screen.pixel(x, y)) < 80)
                ++dark;
    return dark > 800;
}

// Polls `done` until it holds or `ms` of wall time pass. For checks that take a screenshot each
// time: QTRY counts only its own waits, so slow checks would stretch its limit many times over.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (done())
            return true;
        QTest::qWait(200);
    }
    return done();
}

QString clipboardText()
{
    return runTool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
}

QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// A catalogue of one model, served with the model file by the local fake service.
void writeCatalogue(const QString &root, const QString &modelFile)
{
    QDir().mkpath(root + QStringLiteral("/models"));
    const QString served = root + QStringLiteral("/models/first-run.gguf");
    QFile::copy(modelFile, served);
    QJsonObject entry{
        {"id", "first-run"},
        {"display_name", "First Run"},
        {"description", "A generated model for the first-run test."},
        {"bytes", QFileInfo(served).size()},
        {"sha256", sha256Of(served)},
        {"min_ram_gb", 1},
        {"quality_label", "basic"},
        {"benchmark_score", 0.8},
        {"supported_platforms", QJsonArray{"linux", "windows", "macos"}},
        {"download_url", "https://models.corvane.test/models/first-run.gguf"},
    };
    QFile catalogue(root + QStringLiteral("/model_catalog.json"));
    catalogue.open(QIODevice::WriteOnly);
    catalogue.write(QJsonDocument(QJsonObject{{"schema_version", 1}, {"entries", QJsonArray{entry}}}).toJson());
}

QVariant preference(const QString &home, const QString &key)
{
    QSettings ini(home + QStringLiteral("/.config/corvane/corvane.ini"), QSettings::IniFormat);
    return ini.value(key);
}

} // namespace

class TestFirstRunEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test X server (run through scripts/test)");
        if (!engineAvailable())
            QSKIP("corvane-engine or make-test-model is not built (no llama.cpp runtime)");
        useBuiltEngine();
        const QString model = makeSteeredModel(m_dir, QStringLiteral("first-run.gguf"), tryItReply);
        QVERIFY(!model.isEmpty());
        writeCatalogue(m_dir.filePath(QStringLiteral("service")), model);
    }

    void newUserToTheTray()
    {
        FakeService service(m_dir.filePath(QStringLiteral("service")));
        QVERIFY(service.isRunning());
        QTemporaryDir home;
        auto app = std::make_unique<CorvaneProcess>(home.path());
        // The light look: the result check below looks for the dark Accept button.
        app->setPreference(QStringLiteral("theme_option"), QStringLiteral("light"));
        app->setEnvironment(QStringLiteral("CORVANE_MODEL_CATALOG_URL"), service.base() + QStringLiteral("/model_catalog.json"));
        app->setEnvironment(QStringLiteral("CORVANE_MODEL_DOWNLOAD_BASE"), service.base());
        app->start();
        QVERIFY2(app->waitForLine(QStringLiteral("First run detected, showing onboarding")), qPrintable(app->output()));
        QVERIFY2(app->output().contains(QStringLiteral("Onboarding enhance hotkey registered")), qPrintable(app->output()));

        // The first-run window is up and has the keyboard: no click needed to begin.
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = findWindow(QStringLiteral("Corvane"))).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(frameGeometry(window).size(), QSize(680, 600), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::number(activeWindow()), window, 10000);
        const auto page = [](const QString &name) {
            QTest::qWait(700); // the 300 ms slide, with room on a loaded machine
            screenshot(name);
        };
        page(QStringLiteral("1-welcome"));

        // Welcome: Enter on "Get Started".
        xdotool({"key", "Return"});
        page(QStringLiteral("2-shortcuts"));
        // Shortcuts: back from "Next" to the enhance chip, Space to record, the new combination.
        xdotool({"key", "shift+Tab", "space"});
        QTest::qWait(300);
        xdotool({"key", "ctrl+alt+e"});
        QTRY_VERIFY_WITH_TIMEOUT(preference(home.path(), QStringLiteral("custom_shortcuts")).toString().contains(QStringLiteral("\"alt\"")),
                                 10000);
        screenshot(QStringLiteral("2-shortcuts-rebound"));
        xdotool({"key", "Tab", "Return"});

        // Features: the launch switch writes the autostart entry at once.
        page(QStringLiteral("3-features"));
        const QString autostart = home.path() + QStringLiteral("/.config/autostart/corvane.desktop");
        QVERIFY(!QFile::exists(autostart));
        xdotool({"key", "shift+Tab", "space"});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(autostart), 10000);
        screenshot(QStringLiteral("3-features-launch-on"));
        xdotool({"key", "Tab", "Return"});

        // Usage data: answered (left off) with "Continue".
        page(QStringLiteral("4-usage-data"));
        xdotool({"key", "Return"});

        // The model: the catalogue from the fake service, its one model chosen; Tab to Install.
        page(QStringLiteral("5-model"));
        xdotool({"key", "Tab", "space"});
        const auto installed = [&home] {
            return preference(home.path(), QStringLiteral("installed_model")).toString().contains(QStringLiteral("first-run"));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(installed(), qPrintable(app->output()), engineMs);
        bool downloaded = false;
        for (const QJsonValue &request : service.requests())
            downloaded = downloaded || request.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/models/first-run.gguf");
        QVERIFY(downloaded);

        // Try it: the sample selected, the rebound shortcut pressed; the enhancement comes up over
        // the page and Enter accepts the generated model's result into the field.
        page(QStringLiteral("6-try-it"));
        xdotool({"key", "ctrl+a"});
        xdotool({"key", "ctrl+alt+e"});
        QVERIFY2(waitUntil([&] { return acceptShown(window); }, engineMs), qPrintable(app->output()));
        screenshot(QStringLiteral("6-try-it-enhanced"));
        xdotool({"key", "Return"});
        // The field holds the result, with the keyboard: select all and copy, as a person would.
        const auto fieldText = [] {
            xdotool({"key", "ctrl+a", "ctrl+c"});
            return clipboardText();
        };
        waitUntil([&] { return fieldText() == tryItEnhanced; }, 10000);
        page(QStringLiteral("6-try-it-result"));
        QCOMPARE(fieldText(), tryItEnhanced);

        // Finish: the window goes, the palette is on its shortcut at once.
        xdotool({"key", "Tab", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(findWindow(QStringLiteral("Corvane")).isEmpty(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(preference(home.path(), QStringLiteral("onboarding_completed")).toBool(),
                                  qPrintable(app->output()), 10000);
        QVERIFY2(app->waitForLine(QStringLiteral("Hotkeys registered")), qPrintable(app->output()));
        xdotool({"key", "ctrl+shift+p"});
        QTRY_VERIFY_WITH_TIMEOUT(!(window = findWindow(QStringLiteral("Corvane"))).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(frameGeometry(window).size(), QSize(680, 420), 10000);
        screenshot(QStringLiteral("7-palette-after-finish"));
        xdotool({"key", "Escape"});
        QTRY_VERIFY_WITH_TIMEOUT(findWindow(QStringLiteral("Corvane")).isEmpty(), 10000);

        // A restart is a returning user's: hidden in the tray, the palette on the shortcut.
        app.reset();
        CorvaneProcess again(home.path());
        again.setEnvironment(QStringLiteral("CORVANE_MODEL_CATALOG_URL"), service.base() + QStringLiteral("/model_catalog.json"));
        again.start();
        QVERIFY2(again.waitForLine(QStringLiteral("Window hidden, app running in tray")), qPrintable(again.output()));
        QVERIFY(!again.output().contains(QStringLiteral("First run detected")));
        QVERIFY(findWindow(QStringLiteral("Corvane")).isEmpty());
        xdotool({"key", "ctrl+shift+p"});
        QTRY_VERIFY_WITH_TIMEOUT(!(window = findWindow(QStringLiteral("Corvane"))).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::number(activeWindow()), window, 10000);
        screenshot(QStringLiteral("8-palette-after-restart"));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestFirstRunEndToEnd)
#include "test_first_run_e2e.moc"
