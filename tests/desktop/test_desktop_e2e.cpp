// The real program on a real X desktop (Xvfb + openbox, a tint2 tray where it matters), driven
// only from outside as a person would: key presses with xdotool, clicks on the tray icon, the
// tests' own editor as the application in front.

#include "desktop/corvane_process.h"
#include "host/desktop_driver.h"
#include "library/app_database.h"
#include "support/tasks.h"

#include <QDir>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

namespace {

QString findCorvaneWindow(bool onlyVisible)
{
    QStringList args{QStringLiteral("search")};
    if (onlyVisible)
        args << QStringLiteral("--onlyvisible");
    args << QStringLiteral("--name") << QStringLiteral("^Corvane$");
    for (const QString &id : xdotool(args).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (xdotool({QStringLiteral("getwindowname"), id}) == QLatin1String("Corvane"))
            return id;
    return {};
}

QString clipboardText()
{
    return runTool(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
}

using Corvane = corvane::testing::CorvaneProcess;

} // namespace

class TestDesktopEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test X server (run through scripts/test)");
    }

    void openShortcutShowsAndHidesOverTheTarget()
    {
        QTemporaryDir home;
        Corvane app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));
        QVERIFY(app.output().contains(QStringLiteral("Hotkeys registered")));
        QVERIFY(app.output().contains(QStringLiteral("Context overlay initialized (enabled: true, running: true, permission: true)")));
        QTRY_VERIFY_WITH_TIMEOUT(findCorvaneWindow(true).isEmpty(), 5000);

        TargetApp target(QStringLiteral("draft"));
        QVERIFY(target.activate());
        xdotool({"key", "ctrl+End"});
        xdotool({"key", "ctrl+shift+p"});
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = findCorvaneWindow(true)).isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::number(activeWindow()), window, 5000);
        runTool(QStringLiteral("import"), {"-window", "root", QDir::tempPath() + QStringLiteral("/corvane-palette-over-target.png")});

        // The same shortcut hides it and the target gets the keyboard back.
        xdotool({"key", "ctrl+shift+p"});
        QTRY_VERIFY_WITH_TIMEOUT(findCorvaneWindow(true).isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), target.window(), 5000);
        xdotool({"type", "--delay", "20", " more"});
        QTRY_COMPARE_WITH_TIMEOUT(target.content(), QStringLiteral("draft more"), 5000);
        QVERIFY(target.pastes().isEmpty());
    }

    // The core loop: in another application, the shortcut brings the palette up over it; a typed
    // query and Enter paste the prompt there, and the palette goes away.
    void choosingAPromptPastesIntoTheTarget()
    {
        QTemporaryDir home;
        const QString dbPath = home.path() + QStringLiteral("/.local/share/corvane/corvane.db");
        QDir().mkpath(QFileInfo(dbPath).absolutePath());
        const QString content = QStringLiteral("Grüße aus Köln ✓\nzweite Zeile — 你好");
        qint64 id = 0;
        {
            AppDatabase db(dbPath);
            awaitTask(db.createPrompt(QStringLiteral("Weekly report"), QStringLiteral("unrelated")));
            id = awaitTask(db.createPrompt(QStringLiteral("Greeting from Cologne"), content));
            db.close();
        }
        Corvane app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));
        TargetApp target(QStringLiteral("Hello: "));
        QVERIFY(target.activate());
        xdotool({"key", "ctrl+End"});

        xdotool({"key", "ctrl+shift+p"});
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = findCorvaneWindow(true)).isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::number(activeWindow()), window, 5000);
        xdotool({"type", "--delay", "40", "greeting"});
        QTest::qWait(300);
        xdotool({"key", "Return"});

        QTRY_VERIFY2_WITH_TIMEOUT(target.pastes() == QStringList{content}, qPrintable(app.output() + target.content()), 5000);
        QCOMPARE(target.content(), QStringLiteral("Hello: ") + content);
        QTRY_VERIFY_WITH_TIMEOUT(findCorvaneWindow(true).isEmpty(), 5000);
        QCOMPARE(activeWindow(), target.window());
        AppDatabase db(dbPath);
        QTRY_COMPARE_WITH_TIMEOUT(awaitTask(db.getPrompt(id))->usageCount(), 1, 5000);
        db.close();
    }

    void enhanceShortcutCapturesTheSelection()
    {
        QTemporaryDir home;
        Corvane app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));
        TargetApp target(QStringLiteral("make me clearer"));
        QVERIFY(target.activate());
        xdotool({"key", "ctrl+a"});
        xdotool({"key", "ctrl+shift+e"});
        QVERIFY2(app.waitForLine(QStringLiteral("Enhance shortcut captured 15 characters")), qPrintable(app.output()));
        QTRY_VERIFY_WITH_TIMEOUT(!findCorvaneWindow(true).isEmpty(), 5000);
        QCOMPARE(clipboardText(), QStringLiteral("make me clearer"));
    }

    void heldOrUnreadableShortcutsLeaveTheRestUsable_data()
    {
        QTest::addColumn<bool>("holdOpen");
        QTest::addColumn<QString>("stored");
        QTest::newRow("open shortcut held by another client") << true << QString();
        QTest::newRow("stored value not a JSON object") << false << QStringLiteral("Ctrl+Shift+P");
        QTest::newRow("stored value names unknown actions") << false << QStringLiteral(R"({"openEverything":{"usageCode":1}})");
    }
    void heldOrUnreadableShortcutsLeaveTheRestUsable()
    {
        QFETCH(bool, holdOpen);
        QFETCH(QString, stored);
        std::unique_ptr<GrabbingClient> other;
        if (holdOpen) {
            other = std::make_unique<GrabbingClient>(QStringList{"p", "control", "shift"});
            QVERIFY(other->grabbed());
        }
        QTemporaryDir home;
        if (!stored.isEmpty())
            Corvane::setPreference(home.path(), QStringLiteral("custom_shortcuts"), stored);
        Corvane app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));
        const QString failure = QStringLiteral(
            "Failed to register hotkeys: That combination could not be set. It may be in use by your system or another app.");
        QCOMPARE(app.output().contains(failure), holdOpen);

        TargetApp target;
        QVERIFY(target.activate());
        xdotool({"key", holdOpen ? "ctrl+shift+n" : "ctrl+shift+p"});
        QTRY_VERIFY_WITH_TIMEOUT(!findCorvaneWindow(true).isEmpty(), 5000);
    }

    void trayMenuRecentPromptAndQuit()
    {
        QProcess tray;
        tray.start(QStringLiteral("tint2"), {});
        QVERIFY(tray.waitForStarted());
        QTest::qWait(1000);

        QTemporaryDir home;
        const QString dbPath = home.path() + QStringLiteral("/.local/share/corvane/corvane.db");
        QDir().mkpath(QFileInfo(dbPath).absolutePath());
        {
            AppDatabase db(dbPath);
            awaitTask(db.createPrompt(QStringLiteral("Older prompt"), QStringLiteral("older content")));
            QTest::qWait(1100);
            awaitTask(db.createPrompt(QStringLiteral("Newest prompt"), QStringLiteral("Réponds en français.\nMerci")));
            db.close();
        }
        Corvane app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));
        QVERIFY(app.output().contains(QStringLiteral("Tray initialized with recent prompts")));

        // The icon is embedded in the tray: a small window of ours in tint2's panel at the bottom.
        QPoint iconCentre;
        const auto findIcon = [&] {
            for (const QString &id : xdotool({"search", "--classname", "corvane"}).split('\n', Qt::SkipEmptyParts)) {
                QHash<QString, int> g;
                for (const QString &line : xdotool({"getwindowgeometry", "--shell", id}).split('\n'))
                    g.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
                if (g.value("WIDTH") > 0 && g.value("WIDTH") <= 48 && g.value("HEIGHT") <= 48 && g.value("Y") > 900) {
                    iconCentre = QPoint(g.value("X") + g.value("WIDTH") / 2, g.value("Y") + g.value("HEIGHT") / 2);
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(findIcon(), 5000);

        TargetApp target;
        QVERIFY(target.activate());
        const auto clickIcon = [&] {
            xdotool({"mousemove", "--sync", QString::number(iconCentre.x()), QString::number(iconCentre.y())});
            xdotool({"click", "1"});
            QTest::qWait(700);
        };
        clickIcon();
        runTool(QStringLiteral("import"), {"-window", "root", QDir::tempPath() + QStringLiteral("/corvane-tray-menu.png")});
        // Show, New Prompt, Enhance, the overlay switch, then the newest recent prompt.
        xdotool({"key", "--delay", "150", "Down", "Down", "Down", "Down", "Down"});
        runTool(QStringLiteral("import"), {"-window", "root", QDir::tempPath() + QStringLiteral("/corvane-tray-menu-chosen.png")});
        xdotool({"key", "Return"});
        QTRY_VERIFY2_WITH_TIMEOUT(clipboardText() == QStringLiteral("Réponds en français.\nMerci"),
                                  qPrintable(app.output() + "|target:" + target.content() + "|" + clipboardText()), 5000);

        // Quit from the menu ends the process with exit code 0.
        clickIcon();
        xdotool({"key", "--delay", "150", "Up", "Return"});
        QVERIFY(app.process.waitForFinished(10000));
        QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process.exitCode(), 0);
        tray.kill();
        tray.waitForFinished();
    }

    void fiveSimultaneousStartsLeaveOne()
    {
        QTemporaryDir home;
        Corvane::setPreference(home.path(), QStringLiteral("onboarding_completed"), true);
        std::vector<std::unique_ptr<Corvane>> starts;
        for (int i = 0; i < 5; ++i)
            starts.push_back(std::make_unique<Corvane>(home.path()));
        for (auto &s : starts)
            s->start();
        QTest::qWait(4000);
        int running = 0;
        for (auto &s : starts) {
            if (s->process.state() == QProcess::Running)
                ++running;
            else
                QCOMPARE(s->process.exitCode(), 0);
        }
        QCOMPARE(running, 1);
    }

    void launchAtStartupWritesTheAutostartEntry()
    {
        QTemporaryDir home;
        Corvane::setPreference(home.path(), QStringLiteral("launch_at_startup"), true);
        Corvane app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));
        QFile entry(home.path() + QStringLiteral("/.config/autostart/corvane.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY2(text.contains(QStringLiteral("Exec=\"") + QFileInfo(QStringLiteral(CORVANE_BIN_DIR "/corvane")).canonicalFilePath() + QStringLiteral("\"")),
                 qPrintable(text));
    }
};

QTEST_MAIN(TestDesktopEndToEnd)
#include "test_desktop_e2e.moc"
