// The enhancement on the real program and the real helper, on a real X desktop (Xvfb + openbox),
// driven only from outside as a person would: text selected in the tests' own editor, the
// enhance shortcut or the selection button, keys in the dialog, and what lands in the editor.
// The installed model is a generated one steered so that its reply under the five-field grammar
// is a known object, so the enhanced text is known exactly.

#include "core/installed_model.h"
#include "shell/frame_shadow.h"
#include "test_paths.h"
#include "enhancement/recorded_replies.h"
#include "enhancement/steered_model.h"
#include "desktop/corvane_process.h"
#include "host/desktop_driver.h"
#include "inference/engine_fixture.h"
#include "library/app_database.h"
#include "support/tasks.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

namespace {

constexpr int engineMs = 60000;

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
    const QString dir = (corvane::test::binDir() + QStringLiteral("/../screenshots"));
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}

QString screenshotName(const QString &stage)
{
    return QStringLiteral("enhance-e2e-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
         + QLatin1Char('-') + stage;
}

// Whether the dialog shows its result, as a person sees it: the filled Accept button at the
// bottom right of the window. In the light look nothing else there is dark: not the palette,
// the progress view or the error view.
bool acceptButtonShown(const QString &window, const QString &stage)
{
    const QRect g = frameGeometry(window);
    const QImage screen = screenshot(screenshotName(stage));
    const QRect area(g.x() + g.width() * 8 / 10, g.y() + g.height() * 78 / 100, g.width() / 5, g.height() * 9 / 100);
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (screen.valid(x, y) && qGray(screen.pixel(x, y)) < 80)
                ++dark;
    return dark > 800;
}

// The real program with an isolated home, a steered model installed as the user's model.
class Corvane : public corvane::testing::CorvaneProcess {
public:
    Corvane(const QString &home, const QString &modelFile) : CorvaneProcess(home)
    {
        const QString models = home + QStringLiteral("/.local/share/corvane/models");
        QDir().mkpath(models);
        const QString installed = models + QStringLiteral("/steered.gguf");
        QFile::copy(modelFile, installed);
        setPreference(QStringLiteral("theme_option"), QStringLiteral("light"));
        setPreference(QStringLiteral("installed_model"), recordFor(installed, QStringLiteral("steered")).toStoredText());
    }
    // Started as a returning user: in the tray with its shortcuts and the selection button live.
    bool start() { return startReturning(); }
};

} // namespace

class TestEnhanceEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test X server (run through scripts/test)");
        if (!engineAvailable())
            QSKIP("corvane-engine or make-test-model is not built (no llama.cpp runtime)");
        m_model = makeSteeredModel(m_dir, QStringLiteral("manager.gguf"), managerReply);
        QVERIFY(!m_model.isEmpty());
    }

    void enhanceTheSelection_data()
    {
        QTest::addColumn<bool>("fromOverlay");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("shortcut, accept with Enter") << false << QStringLiteral("Return") << QStringLiteral("accepted");
        QTest::newRow("shortcut, reject with Esc") << false << QStringLiteral("Escape") << QStringLiteral("rejected");
        QTest::newRow("shortcut, save with Ctrl+S") << false << QStringLiteral("ctrl+s") << QStringLiteral("saved");
        QTest::newRow("selection button, accept with Enter") << true << QStringLiteral("Return") << QStringLiteral("accepted");
    }
    void enhanceTheSelection()
    {
        QFETCH(bool, fromOverlay);
        QFETCH(QString, key);
        QFETCH(QString, outcome);
        QTemporaryDir home;
        Corvane app(home.path(), m_model);
        QVERIFY2(app.start(), qPrintable(app.output()));

        TargetApp target(managerPrompt);
        QVERIFY(target.activate());
        // The pointer rests over the editor (placed at 80, 80), where the selection button shows.
        // It is moved away first: --sync waits for a motion, and the last case may have left it there.
        xdotool({"mousemove", "0", "0"});
        xdotool({"mousemove", "--sync", "300", "200"});
        xdotool({"key", "ctrl+a"});
        const QString captured = QString::number(managerPrompt.size()) + QStringLiteral(" characters");
        if (fromOverlay) {
            QString button;
            QTRY_VERIFY_WITH_TIMEOUT(!(button = findWindow(QStringLiteral("Corvane selection overlay"))).isEmpty(), 5000);
            const QPoint centre = windowGeometry(button).center();
            xdotool({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y())});
            xdotool({"click", "1"});
            QVERIFY2(app.waitForLine(QStringLiteral("Selection overlay clicked with ") + captured), qPrintable(app.output()));
        } else {
            xdotool({"key", "ctrl+shift+e"});
            QVERIFY2(app.waitForLine(QStringLiteral("Enhance shortcut captured ") + captured), qPrintable(app.output()));
        }
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = findWindow(QStringLiteral("Corvane"))).isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::number(activeWindow()), window, 5000);

        // The steered reply comes as one piece, so the progress view may already be gone here.
        screenshot(screenshotName(QStringLiteral("opened")));
        QTRY_VERIFY2_WITH_TIMEOUT(acceptButtonShown(window, QStringLiteral("result")), qPrintable(app.output()), engineMs);
        xdotool({"key", key});

        if (outcome == QLatin1String("accepted")) {
            QTRY_VERIFY2_WITH_TIMEOUT(target.pastes() == QStringList{managerEnhanced}, qPrintable(app.output() + target.content()), 5000);
            // The editor records a paste just before it takes it in.
            QTRY_COMPARE_WITH_TIMEOUT(target.content(), managerEnhanced, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(findWindow(QStringLiteral("Corvane")).isEmpty(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), target.window(), 5000);
        } else {
            // The dialog goes; the palette stays up over the untouched editor.
            QTRY_VERIFY_WITH_TIMEOUT(!acceptButtonShown(window, QStringLiteral("closed")), 5000);
            QVERIFY(!findWindow(QStringLiteral("Corvane")).isEmpty());
            if (outcome == QLatin1String("saved")) {
                // The new-prompt form holds the enhanced text (its title comes from the model or,
                // when the save is first, from the text's first line); the user saves it once the
                // form has settled.
                QTest::qWait(500);
                xdotool({"key", "ctrl+Return"});
                AppDatabase db(home.path() + QStringLiteral("/.local/share/corvane/corvane.db"));
                const auto saved = [&db] {
                    const QList<Prompt> prompts = awaitTask(db.getAllPrompts());
                    return prompts.size() == 1 && prompts.first().content() == managerEnhanced
                        && !prompts.first().title().trimmed().isEmpty();
                };
                QTRY_VERIFY2_WITH_TIMEOUT(saved(), qPrintable(app.output()), 10000);
                screenshot(screenshotName(QStringLiteral("saved")));
                db.close();
            }
            QTest::qWait(500);
            QCOMPARE(target.pastes(), QStringList());
            QCOMPARE(target.content(), managerPrompt);
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_model;
};

QTEST_MAIN(TestEnhanceEndToEnd)
#include "test_enhance_e2e.moc"
