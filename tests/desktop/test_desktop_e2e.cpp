// The real program on a real X desktop (Xvfb + openbox, a tint2 tray where it matters), driven
// only from outside as a person would: key presses with xdotool, clicks on the tray icon, the
// tests' own editor as the application in front.

#include "desktop/corvane_process.h"
#include "test_paths.h"
#include "host/desktop_driver.h"
#include "library/app_database.h"
#include "support/tasks.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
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

// Puts text on the clipboard as another program would (xclip keeps serving it from the
// background), standing for what the user had copied before.
void setUserClipboard(const QString &text)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i"});
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    xclip.waitForFinished(5000);
    QTRY_COMPARE(clipboardText(), text);
}

// The key presses the editor got that were not modifier keys on their own.
QStringList nonModifierKeys(const QStringList &keys)
{
    QStringList result;
    for (const QString &line : keys) {
        const int key = line.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('='), 1).toInt();
        if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Meta)
            result.append(line);
    }
    return result;
}

QString writeLibrary(const QString &home, const QList<QPair<QString, QString>> &prompts)
{
    const QString dbPath = home + QStringLiteral("/.local/share/corvane/corvane.db");
    QDir().mkpath(QFileInfo(dbPath).absolutePath());
    AppDatabase db(dbPath);
    for (const auto &[title, content] : prompts)
        awaitTask(db.createPrompt(title, content));
    db.close();
    return dbPath;
}

// A terminal emulator running a small program that records, in files of a folder, every byte it
// reads and every interrupt or quit signal it gets. Its first line is text to select.
class RecordingTerminal {
public:
    RecordingTerminal(const QString &emulator, const QString &title)
    {
        const QString script = m_dir.filePath(QStringLiteral("record.py"));
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write(R"(import os, signal, sys, tty
out = sys.argv[1]
def record(name, data):
    with open(os.path.join(out, name), 'ab') as f:
        f.write(data)
signal.signal(signal.SIGINT, lambda *a: record('signals', b'SIGINT\n'))
signal.signal(signal.SIGQUIT, lambda *a: record('signals', b'SIGQUIT\n'))
print('SELECTED-IN-TERMINAL', flush=True)
tty.setcbreak(0)  # bytes arrive at once; Ctrl+C still raises SIGINT
record('ready', b'1')
while True:
    data = os.read(0, 4096)
    if not data:
        break
    record('input', data)
)");
        file.close();
        const QString command = QStringLiteral("python3 %1 %2").arg(script, m_dir.path());
        if (emulator == QLatin1String("xterm"))
            m_process.start(QStringLiteral("xterm"), {"-T", title, "-geometry", "80x12+60+60", "-e", "python3", script, m_dir.path()});
        else
            m_process.start(QStringLiteral("sakura"), {"-t", title, "-x", command});
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(m_dir.filePath(QStringLiteral("ready"))) && timer.elapsed() < 15000)
            QTest::qWait(50);
        for (const QString &id : xdotool({"search", "--name", QStringLiteral("^%1$").arg(title)}).split('\n', Qt::SkipEmptyParts))
            m_window = id.toULongLong();
    }
    ~RecordingTerminal()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    qulonglong window() const { return m_window; }
    bool ready() const { return m_window != 0 && QFile::exists(m_dir.filePath(QStringLiteral("ready"))); }
    QString input() const { return read(QStringLiteral("input")); }
    QString signalsReceived() const { return read(QStringLiteral("signals")); }
    // Selects the first line (the program's greeting) with a triple click, as a person would.
    void selectFirstLine() const
    {
        // Relative to the terminal's own window: the first text row starts at its top.
        xdotool({"mousemove", "--sync", "--window", QString::number(m_window), "40", "6"});
        xdotool({"click", "--repeat", "3", "--delay", "60", "1"});
    }

private:
    QString read(const QString &name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    qulonglong m_window = 0;
};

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
        setUserClipboard(QStringLiteral("what the user copied"));
        xdotool({"key", "ctrl+a"});
        xdotool({"key", "ctrl+shift+e"});
        QVERIFY2(app.waitForLine(QStringLiteral("Enhance shortcut captured 15 characters")), qPrintable(app.output()));
        QTRY_VERIFY_WITH_TIMEOUT(!findCorvaneWindow(true).isEmpty(), 5000);
        // Read from the selection itself: no copy keystroke, and the clipboard is the user's.
        QCOMPARE(clipboardText(), QStringLiteral("what the user copied"));
        QCOMPARE(nonModifierKeys(target.keys()).size(), 1); // the test's own Ctrl+A
    }

    // Showing the palette over the editor with text selected there: the text is captured (read
    // from the selection), the editor gets no keystroke, and the clipboard is left alone.
    void showCapturesTheSelectionWithoutAKeystroke()
    {
        QTemporaryDir home;
        Corvane app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));
        TargetApp target(QStringLiteral("selected words"));
        QVERIFY(target.activate());
        setUserClipboard(QStringLiteral("kept on the clipboard"));
        xdotool({"key", "ctrl+a"});
        QTRY_COMPARE(nonModifierKeys(target.keys()).size(), 1);

        xdotool({"key", "ctrl+shift+p"});
        QVERIFY2(app.waitForLine(QStringLiteral("Show captured 14 characters")), qPrintable(app.output()));
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = findCorvaneWindow(true)).isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::number(activeWindow()), window, 5000);
        runTool(QStringLiteral("import"), {"-window", "root", QDir::tempPath() + QStringLiteral("/corvane-show-captured.png")});
        QTest::qWait(300);
        QCOMPARE(nonModifierKeys(target.keys()).size(), 1);
        QCOMPARE(clipboardText(), QStringLiteral("kept on the clipboard"));
        QVERIFY(target.pastes().isEmpty());
    }

    // The loop over real terminal emulators: the palette opens over a program running in the
    // terminal with text selected there, and the chosen prompt arrives in the program with the
    // terminal's own paste key. No interrupt reaches the program, and showing the palette left
    // the user's clipboard as it was.
    void terminalLoop_data()
    {
        QTest::addColumn<QString>("emulator");
        QTest::addColumn<QString>("pasteKey");
        QTest::newRow("xterm") << "xterm" << "Shift+Insert";
        QTest::newRow("VTE (sakura)") << "sakura" << "Ctrl+Shift+V";
    }
    void terminalLoop()
    {
        QFETCH(QString, emulator);
        QFETCH(QString, pasteKey);
        if (QStandardPaths::findExecutable(emulator).isEmpty())
            QSKIP("the terminal emulator is not installed (scripts/setup installs it)");
        QTemporaryDir home;
        const QString prompt = QStringLiteral("ls -la && echo 'done: ✓'");
        writeLibrary(home.path(), {{QStringLiteral("List the folder"), prompt}});
        Corvane app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));

        RecordingTerminal terminal(emulator, QStringLiteral("Corvane terminal test"));
        QVERIFY(terminal.ready());
        xdotool({"windowactivate", "--sync", QString::number(terminal.window())});
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), terminal.window(), 5000);
        terminal.selectFirstLine();
        setUserClipboard(QStringLiteral("the user's clipboard"));
        QTest::qWait(200);

        xdotool({"key", "ctrl+shift+p"});
        QVERIFY2(app.waitForLine(QStringLiteral("Show captured")), qPrintable(app.output()));
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = findCorvaneWindow(true)).isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::number(activeWindow()), window, 5000);
        runTool(QStringLiteral("import"), {"-window", "root", QDir::tempPath() + QStringLiteral("/corvane-over-%1.png").arg(emulator)});
        QCOMPARE(clipboardText(), QStringLiteral("the user's clipboard"));
        QCOMPARE(terminal.signalsReceived(), QString());
        QCOMPARE(terminal.input(), QString());

        xdotool({"type", "--delay", "40", "list"});
        QTest::qWait(300);
        xdotool({"key", "Return"});
        QTRY_VERIFY2_WITH_TIMEOUT(terminal.input() == prompt, qPrintable(app.output() + "|input:" + terminal.input()), 8000);
        // The line is written before the key goes out, but the pipe may deliver it a moment after the
        // terminal has already written the pasted text down.
        QVERIFY2(app.waitForLine(QStringLiteral("with ") + pasteKey, 5000), qPrintable(app.output()));
        QCOMPARE(terminal.signalsReceived(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(findCorvaneWindow(true).isEmpty(), 5000);
        QCOMPARE(activeWindow(), terminal.window());
        // Choosing puts the prompt on the clipboard, as it always has.
        QCOMPARE(clipboardText(), prompt);
    }

    // A shortcut held down for a moment is one press: three presses show, hide and show.
    void heldShortcutTogglesOncePerPress_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::newRow("50 ms") << 50;
        QTest::newRow("150 ms") << 150;
        QTest::newRow("300 ms") << 300;
    }
    void heldShortcutTogglesOncePerPress()
    {
        QFETCH(int, holdMs);
        QTemporaryDir home;
        Corvane app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));
        TargetApp target(QStringLiteral("some text"));
        QVERIFY(target.activate());
        xdotool({"key", "ctrl+a"});
        for (const bool shown : {true, false, true}) {
            xdotool({"keydown", "ctrl+shift+p"});
            QTest::qWait(holdMs);
            xdotool({"keyup", "ctrl+shift+p"});
            QTRY_COMPARE_WITH_TIMEOUT(findCorvaneWindow(true).isEmpty(), !shown, 5000);
            QTest::qWait(400);
            QCOMPARE(findCorvaneWindow(true).isEmpty(), !shown);
        }
    }

    // A program that holds the selection and never answers: a second press while the show waits
    // on it hides (nothing comes up), the palette comes up and takes the keyboard within the
    // read's limit plus a normal show, and the hung program costs that wait only once.
    void aHungSelectionOwnerDoesNotHoldThePaletteBack()
    {
        QTemporaryDir home;
        Corvane app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));
        SelectionHog hog;
        QVERIFY(hog.activate());

        xdotool({"key", "--delay", "40", "ctrl+shift+p", "ctrl+shift+p"});
        QVERIFY2(app.waitForLine(QStringLiteral("Selection owner did not answer")), qPrintable(app.output()));
        QTest::qWait(1000);
        QVERIFY(findCorvaneWindow(true).isEmpty());

        xdotool({"key", "ctrl+shift+p"});
        QString window;
        // Generous for a loaded machine; the frozen window this guards against took seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!(window = findCorvaneWindow(true)).isEmpty(), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::number(activeWindow()), window, 3000);
        xdotool({"key", "ctrl+shift+p"});
        QTRY_VERIFY_WITH_TIMEOUT(findCorvaneWindow(true).isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), hog.window(), 5000);
        QCOMPARE(app.output().count(QStringLiteral("Selection owner did not answer")), 1);
    }

    // Without an X11 display there are no global shortcuts and no keystrokes into other
    // applications: the log says so (and never that shortcuts were registered).
    void aSessionWithoutX11SaysShortcutsAreUnavailable()
    {
        QTemporaryDir home;
        Corvane app(home.path());
        app.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QVERIFY2(app.startReturning(), qPrintable(app.output()));
        QVERIFY2(app.output().contains(QStringLiteral("Global shortcuts unavailable: this session has no X11 display")),
                 qPrintable(app.output()));
        QVERIFY(!app.output().contains(QStringLiteral("Hotkeys registered")));
    }

    // An autostart entry that cannot be written is logged; the tray and the shortcuts still come.
    void aFailedAutostartWriteDoesNotStopStartUp()
    {
        QTemporaryDir home;
        QDir().mkpath(home.path() + QStringLiteral("/.config"));
        QFile blocker(home.path() + QStringLiteral("/.config/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        Corvane::setPreference(home.path(), QStringLiteral("launch_at_startup"), true);
        Corvane app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));
        QVERIFY2(app.output().contains(QStringLiteral("Launch at startup setup failed (non-fatal): ")), qPrintable(app.output()));
        QVERIFY(app.output().contains(QStringLiteral("Hotkeys registered")));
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
        // And it is pasted into the application that was in front when the tray was clicked.
        QTRY_VERIFY2_WITH_TIMEOUT(target.pastes() == QStringList{QStringLiteral("Réponds en français.\nMerci")},
                                  qPrintable(app.output() + "|target:" + target.content()), 5000);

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
        QVERIFY2(text.contains(QStringLiteral("Exec=\"") + QFileInfo((corvane::test::binDir() + QStringLiteral("/corvane"))).canonicalFilePath() + QStringLiteral("\"")),
                 qPrintable(text));
    }
};

QTEST_MAIN(TestDesktopEndToEnd)
#include "test_desktop_e2e.moc"
