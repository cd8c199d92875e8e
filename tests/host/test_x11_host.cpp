// The X11 host on a real X server with a window manager, driven from outside as a person would:
// the tests' editor, xdotool keystrokes and mouse drags, and another client holding a combination.

#include "desktop/clipboard_service.h"
#include "desktop/context_overlay_service.h"
#include "desktop/selection_capture.h"
#include "desktop/shortcut_service.h"
#include "desktop/text_insertion_service.h"
#include "host/desktop_driver.h"
#include "host/overlay_button.h"
#include "host/paste_keys.h"
#include "host/platform_host.h"
#include "host/x11/x11_hotkeys.h"
#include "host/x11/x11_selection_overlay.h"
#include "host/x11/x11_selection_reader.h"
#include "support/tasks.h"

#include <QCoro/QCoroFuture>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Stands in for the palette: a window of ours that takes the focus.
class OwnWindow {
public:
    // The line edit gives the window something to take keyboard focus; it sits at 900, 500, away
    // from where the target editor is placed.
    OwnWindow()
    {
        m_window.setWindowTitle(QStringLiteral("Palette stand-in"));
        auto *layout = new QVBoxLayout(&m_window);
        layout->addWidget(new QLineEdit);
        m_window.resize(300, 100);
        m_window.move(900, 500);
    }
    // Asks both Qt and, through xdotool, the window manager to activate the window, then polls up
    // to five seconds for it to become the active window.
    bool showFocused()
    {
        m_window.show();
        m_window.raise();
        m_window.activateWindow();
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_window.winId())});
        QElapsedTimer timer;
        timer.start();
        while (activeWindow() != m_window.winId() && timer.elapsed() < 5000)
            QTest::qWait(20);
        return activeWindow() == m_window.winId();
    }
    qulonglong winId() const { return m_window.winId(); }

private:
    QWidget m_window;
};

// Runs one X11SelectionReader::read to completion through awaitTask, bounded at 120 seconds. The
// lambda captures nothing and takes the request by value, so the coroutine frame owns its own copy
// for the whole read.
X11SelectionReader::Result readSelection(X11SelectionReader::Request request)
{
    return awaitTask([](X11SelectionReader::Request r) -> QCoro::Task<X11SelectionReader::Result> {
        co_return co_await X11SelectionReader::read(r);
    }(std::move(request)), 120000);
}

// The test holds no handle on the overlay button, so it searches Qt's top-level widgets; hidden
// buttons are skipped and nullptr means none is showing.
OverlayButton *visibleOverlayButton()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *button = qobject_cast<OverlayButton *>(w); button && button->isVisible())
            return button;
    return nullptr;
}

} // namespace

// Each slot is one scenario against the PlatformHost in m_host, created once in initTestCase; the
// hotkey scenarios end with unregisterAll so the next one starts with no registrations.
class TestX11Host : public QObject {
    Q_OBJECT

    std::unique_ptr<PlatformHost> m_host;

private slots:
    // Skips the whole class unless DISPLAY is set and Qt runs on the xcb platform; the hotkey
    // scenarios dereference hotkeys(), so a host without one fails here.
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the test X server (run through scripts/test)");
        m_host = std::make_unique<PlatformHost>();
        QVERIFY(m_host->hotkeys());
    }
    void cleanupTestCase() { m_host.reset(); }

    // One plain ASCII row and one with umlauts, CJK, a check mark, newlines and a tab, so the text
    // must reach the editor unchanged.
    void insertTextLandsInThePreviousApplication_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Summarise this thread in three bullet points.");
        QTest::newRow("non-ASCII, multi-line") << QStringLiteral("Grüße — 你好 ✓\nzweite Zeile\n\teingerückt");
    }
    // savePreviousApp must run while the editor is in front. insertText then has to bring the
    // editor back and paste: the editor logs exactly one paste equal to the text, its content
    // equals the text, and it is left as the active window.
    void insertTextLandsInThePreviousApplication()
    {
        QFETCH(QString, text);
        TargetApp target;
        QVERIFY(target.window());
        QVERIFY(target.activate());
        awaitTask(TextInsertionService::savePreviousApp());

        OwnWindow palette;
        QVERIFY(palette.showFocused());
        // The palette being in front does not replace the remembered application.
        awaitTask(TextInsertionService::savePreviousApp());

        QVERIFY(awaitTask(TextInsertionService::checkAccessibility()));
        QVERIFY(awaitTask(TextInsertionService::insertText(text)));
        // On failure the message shows what the editor did receive.
        QTRY_VERIFY2_WITH_TIMEOUT(target.pastes() == QStringList{text}, qPrintable(target.content()), 5000);
        QTRY_COMPARE(target.content(), text);
        QCOMPARE(activeWindow(), target.window());
    }

    // The remembered window is gone before insertText, which then reports failure while the text
    // stays on the clipboard.
    void targetClosedBeforeThePaste()
    {
        auto target = std::make_unique<TargetApp>();
        QVERIFY(target->activate());
        awaitTask(TextInsertionService::savePreviousApp());
        OwnWindow palette;
        QVERIFY(palette.showFocused());
        // Destroying TargetApp kills the editor process, so the remembered window no longer
        // exists.
        target.reset();

        QVERIFY(!awaitTask(TextInsertionService::insertText(QStringLiteral("still on the clipboard"))));
        QCOMPARE(awaitTask(ClipboardService::getFromClipboard()), QStringLiteral("still on the clipboard"));
    }

    void captureSelectionBySimulatedCopy()
    {
        TargetApp target(QStringLiteral("alpha beta gamma"));
        QVERIFY(target.activate());
        // The editor is active, so ctrl+a selects all of its text before the palette is shown.
        xdotool({"key", "ctrl+a"});
        awaitTask(TextInsertionService::savePreviousApp());
        OwnWindow palette;
        QVERIFY(palette.showFocused());

        QCOMPARE(awaitTask(captureSelectionByCopy(50, 100)), QStringLiteral("alpha beta gamma"));
        // The same text again is indistinguishable from no selection.
        QCOMPARE(awaitTask(captureSelectionByCopy(50, 100)), std::nullopt);
        // Capturing by copy leaves the editor in front, unlike the PRIMARY read below, which
        // leaves the palette in front.
        QCOMPARE(activeWindow(), target.window());
    }

    // The text selected in the application in front is read from PRIMARY: no keystroke reaches
    // it and the clipboard keeps what the user had there. Text that another application still
    // holds selected is not taken for the one in front.
    void selectedTextIsReadWithoutAKeystroke()
    {
        // Seeds the clipboard so the test can later show that reading PRIMARY left it alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("the user's clipboard"));
        TargetApp target(QStringLiteral("alpha beta gamma"));
        QVERIFY(target.activate());
        xdotool({"key", "ctrl+a"});
        // Two logged keys mean the selection exists before the reads, and they are the baseline
        // the later key count is compared against.
        QTRY_COMPARE(target.keys().size(), 2); // Ctrl, then A
        awaitTask(TextInsertionService::savePreviousApp());
        OwnWindow palette;
        QVERIFY(palette.showFocused());

        QVERIFY(awaitTask(TextInsertionService::readsSelectionDirectly()));
        QCOMPARE(awaitTask(TextInsertionService::getSelectedTextFromTerminal()), QStringLiteral("alpha beta gamma"));
        QCOMPARE(awaitTask(captureSelection(50, 100)), QStringLiteral("alpha beta gamma"));
        // Gives any stray synthetic keystroke time to reach the editor before the key count is
        // checked again.
        QTest::qWait(300);
        QCOMPARE(target.keys().size(), 2);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the user's clipboard"));
        QCOMPARE(activeWindow(), palette.winId());

        // A second editor, with nothing selected, becomes the remembered application while PRIMARY
        // still belongs to the first editor, so the read must return nothing.
        TargetApp other;
        QVERIFY(other.activate());
        awaitTask(TextInsertionService::savePreviousApp());
        QCOMPARE(awaitTask(TextInsertionService::getSelectedTextFromTerminal()), std::nullopt);
    }

    // A program that holds PRIMARY and never answers: the read runs off the UI thread (which
    // keeps turning meanwhile) and costs its limit once; later reads of that owner answer at
    // once (the limit here would outlast the test otherwise).
    void aHungSelectionOwnerCostsTheLimitOnce()
    {
        // The hog maps its own window and owns PRIMARY with it, so it is both the application in
        // front and the selection's owner.
        SelectionHog hog;
        QVERIFY(hog.window());
        QVERIFY(hog.activate());
        awaitTask(TextInsertionService::savePreviousApp());
        // A 5 ms timer counts event-loop turns while the read is awaited; more than three ticks
        // means the UI thread was not blocked for the read's duration.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(5);
        QCOMPARE(awaitTask(TextInsertionService::getSelectedTextFromTerminal()), std::nullopt);
        QVERIFY2(ticks > 3, "the UI thread waited on the selection's owner");

        // The second read goes straight to X11SelectionReader with a 600000 ms limit;
        // readSelection gives up after 120 seconds, so a timedOut result naming the hog's window
        // shows the reader did not wait out that limit again.
        X11SelectionReader::Request request;
        request.frontWindow = std::uint32_t(hog.window());
        request.limitMs = 600000;
        const X11SelectionReader::Result again = readSelection(request);
        QCOMPARE(again.outcome, X11SelectionReader::Outcome::timedOut);
        QCOMPARE(qulonglong(again.owner), hog.window());
    }

    // 16 characters repeated 65536 times is 1048576 ASCII characters, 1 MiB; with maxBytes at 64
    // KiB the reader reports tooLarge.
    void largeSelectionsAreRefusedBeforeTheyMove()
    {
        const QString big = QString(QStringLiteral("0123456789abcdef")).repeated(64 * 1024); // 1 MiB
        QGuiApplication::clipboard()->setText(big, QClipboard::Selection);
        X11SelectionReader::Request request;
        request.maxBytes = 64 * 1024;
        request.limitMs = 5000;
        // Our own selection is served by this thread's event loop, which awaitTask keeps turning.
        QCOMPARE(readSelection(request).outcome, X11SelectionReader::Outcome::tooLarge);
        // 4 MiB is above the 1 MiB selection, so the whole text transfers and must compare equal.
        request.maxBytes = 4 * 1024 * 1024;
        const X11SelectionReader::Result whole = readSelection(request);
        QCOMPARE(whole.outcome, X11SelectionReader::Outcome::text);
        QCOMPARE(whole.text, big);
    }

    // Each row gives an instance name, a class name and the expected paste key: the tests' editor
    // and a browser use Ctrl+V, some terminals Shift+Insert, others Ctrl+Shift+V, and an empty
    // pair falls back to Ctrl+V.
    void pasteKeyFollowsTheWindowClass_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("className");
        QTest::addColumn<int>("key");
        QTest::newRow("the tests' editor") << "corvane-test-target" << "corvane-test-target" << int(PasteKey::controlV);
        QTest::newRow("a browser") << "Navigator" << "firefox-esr" << int(PasteKey::controlV);
        QTest::newRow("xterm") << "xterm" << "XTerm" << int(PasteKey::shiftInsert);
        QTest::newRow("urxvt") << "urxvt" << "URxvt" << int(PasteKey::shiftInsert);
        QTest::newRow("st") << "st-256color" << "st-256color" << int(PasteKey::shiftInsert);
        QTest::newRow("VTE: sakura") << "sakura" << "Sakura" << int(PasteKey::controlShiftV);
        QTest::newRow("VTE: GNOME Terminal") << "gnome-terminal-server" << "Gnome-terminal" << int(PasteKey::controlShiftV);
        QTest::newRow("Konsole") << "konsole" << "konsole" << int(PasteKey::controlShiftV);
        QTest::newRow("Alacritty") << "Alacritty" << "Alacritty" << int(PasteKey::controlShiftV);
        QTest::newRow("kitty") << "kitty" << "kitty" << int(PasteKey::controlShiftV);
        QTest::newRow("WezTerm") << "org.wezfurlong.wezterm" << "org.wezfurlong.wezterm" << int(PasteKey::controlShiftV);
        QTest::newRow("Terminator") << "terminator" << "Terminator" << int(PasteKey::controlShiftV);
        QTest::newRow("Tilix") << "tilix" << "Tilix" << int(PasteKey::controlShiftV);
        QTest::newRow("no class") << "" << "" << int(PasteKey::controlV);
    }
    // A plain function call with no X traffic; the key is compared as int because the data column
    // holds int.
    void pasteKeyFollowsTheWindowClass()
    {
        QFETCH(QString, instance);
        QFETCH(QString, className);
        QFETCH(int, key);
        QCOMPARE(int(pasteKeyForWindowClass(instance, className)), key);
    }

    // A shortcut held down for a while is one press, whatever the hold; also when the grab that
    // carried the press ended before the key came up (its release then went elsewhere).
    void heldShortcutsFireOncePerPress_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("grabEndsEarly");
        // Four hold lengths, each with and without the early grab end, make eight rows.
        for (int hold : {50, 150, 300, 900}) {
            QTest::addRow("held %d ms", hold) << hold << false;
            QTest::addRow("held %d ms, grab ended early", hold) << hold << true;
        }
    }
    // Three presses per row: after each, the count must reach the press number and still equal it
    // 100 ms later, so a press counted twice fails.
    void heldShortcutsFireOncePerPress()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, grabEndsEarly);
        HotkeyFacility &facility = *m_host->hotkeys();
        int pressed = 0;
        QWidget grabber;
        // The grabber must not take focus from the editor; it exists only so the callback can grab
        // and release the keyboard.
        grabber.setAttribute(Qt::WA_ShowWithoutActivating);
        grabber.setGeometry(1700, 900, 40, 40);
        grabber.show();
        facility.registerHotKey(ShortcutBinding::defaultFor(ShortcutAction::openPalette).toHotKey(), [&] {
            ++pressed;
            if (grabEndsEarly) {
                // What a keystroke sent to another window does: the keyboard grab is let go.
                grabber.grabKeyboard();
                grabber.releaseKeyboard();
            }
        });
        TargetApp target;
        QVERIFY(target.activate());
        for (int press = 1; press <= 3; ++press) {
            xdotool({"keydown", "ctrl+shift+p"});
            QTest::qWait(holdMs);
            xdotool({"keyup", "ctrl+shift+p"});
            QTRY_COMPARE(pressed, press);
            QTest::qWait(100);
            QCOMPARE(pressed, press);
        }
        facility.unregisterAll();
    }

    // After another keyboard layout is switched on, the combination sits on the key that now
    // carries its letter.
    void shortcutsFollowALayoutSwitch()
    {
        // setxkbmap -query prints the current layout; empty output means the tool did not run, so
        // the test is skipped.
        if (runTool(QStringLiteral("setxkbmap"), {"-query"}).isEmpty())
            QSKIP("setxkbmap is not installed");
        HotkeyFacility &facility = *m_host->hotkeys();
        int pressed = 0;
        facility.registerHotKey(ShortcutBinding::defaultFor(ShortcutAction::openPalette).toHotKey(), [&] { ++pressed; });
        TargetApp target;
        QVERIFY(target.activate());
        xdotool({"key", "ctrl+shift+p"});
        QTRY_COMPARE(pressed, 1);

        // The scope guard puts the plain US layout back even when a check below fails and returns
        // from the test early.
        runTool(QStringLiteral("setxkbmap"), {"-layout", "us", "-variant", "dvorak"});
        const auto restore = qScopeGuard([] { runTool(QStringLiteral("setxkbmap"), {"-layout", "us"}); });
        // Waits the facility's remap delay plus 400 ms so the grab has moved to the new key before
        // the next press.
        QTest::qWait(X11HotkeyFacility::remapDelayMs + 400);
        // xdotool presses the key that carries "p" now (QWERTY's R).
        xdotool({"key", "ctrl+shift+p"});
        QTRY_COMPARE_WITH_TIMEOUT(pressed, 2, 3000);
        // The key where P used to be types its Dvorak letter into the editor instead.
        xdotool({"key", "ctrl+shift+l"});
        // A count still at 2 after 300 ms shows the old key is no longer grabbed.
        QTest::qWait(300);
        QCOMPARE(pressed, 2);
        facility.unregisterAll();
    }

    // Caps Lock and then Num Lock are switched on, so the three presses are made with no lock,
    // with Caps, then with Caps and Num; both are toggled off again so later tests start without
    // locks.
    void hotkeysFireWithLockKeysOn()
    {
        HotkeyFacility &facility = *m_host->hotkeys();
        int pressed = 0;
        facility.registerHotKey(ShortcutBinding::defaultFor(ShortcutAction::openPalette).toHotKey(), [&] { ++pressed; });
        TargetApp target;
        QVERIFY(target.activate());

        xdotool({"key", "ctrl+shift+p"});
        QTRY_COMPARE(pressed, 1);
        xdotool({"key", "Caps_Lock"});
        xdotool({"key", "ctrl+shift+p"});
        QTRY_COMPARE(pressed, 2);
        xdotool({"key", "Num_Lock"});
        xdotool({"key", "ctrl+shift+p"});
        QTRY_COMPARE(pressed, 3);
        xdotool({"key", "Caps_Lock"});
        xdotool({"key", "Num_Lock"});
        // The shortcut never reached the application in front.
        QCOMPARE(target.content(), QString());

        // After unregisterAll the same combination must not count: pressed stays at 3 after 300
        // ms.
        facility.unregisterAll();
        xdotool({"key", "ctrl+shift+p"});
        QTest::qWait(300);
        QCOMPARE(pressed, 3);
    }

    // The helper grabs its combination first, so registering that same combination must throw
    // std::runtime_error whose text names BadAccess.
    void rebindingAndCombinationsHeldElsewhere()
    {
        GrabbingClient other({"g", "control", "alt"});
        QVERIFY(other.grabbed());
        HotkeyFacility &facility = *m_host->hotkeys();
        const HotKey held{QStringLiteral("corvane.openPalette"), 0x7000a, {ModifierKey::control, ModifierKey::alt}};
        try {
            facility.registerHotKey(held, {});
            QFAIL("a combination another client holds was registered");
        } catch (const std::runtime_error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("BadAccess")), e.what());
        }

        // The service gets a null first argument and the shared facility; registerAll binds
        // openPalette and enhanceText to callbacks that log their names.
        ShortcutService service(nullptr, &facility);
        QStringList fired;
        awaitTask(service.registerAll({{ShortcutAction::openPalette, [&] { fired.append("open"); }},
                                       {ShortcutAction::enhanceText, [&] { fired.append("enhance"); }}}));
        TargetApp target;
        QVERIFY(target.activate());

        // Rebinding to the held combination throws ShortcutRegistrationException, and the old
        // Ctrl+Shift+P binding still works, as the next press shows.
        QVERIFY_THROWS_EXCEPTION(ShortcutRegistrationException,
                                 awaitTask(service.rebind(ShortcutAction::openPalette,
                                                          ShortcutBinding::fromHotKey(ShortcutAction::openPalette,
                                                                                      {held.usageCode, held.modifiers}))));
        xdotool({"key", "ctrl+shift+p"});
        QTRY_COMPARE(fired, QStringList{"open"});

        // A free combination takes effect at once; the old one is released.
        awaitTask(service.rebind(ShortcutAction::openPalette,
                                 ShortcutBinding::fromHotKey(ShortcutAction::openPalette,
                                                             {0x7000e, {ModifierKey::alt, ModifierKey::shift}})));
        xdotool({"key", "alt+shift+k"});
        QTRY_COMPARE(fired, (QStringList{"open", "open"}));
        // Ctrl+Shift+P no longer fires, while Ctrl+Shift+E fires enhance, so the log gains only
        // "enhance".
        xdotool({"key", "ctrl+shift+p"});
        xdotool({"key", "ctrl+shift+e"});
        QTRY_COMPARE(fired, (QStringList{"open", "open", "enhance"}));
        // Ctrl+Shift+P is free again: it reached the editor as an ordinary key.
        QCOMPARE(target.content(), QString());

        // restoreDefaults puts openPalette back on Ctrl+Shift+P, whose press is the fourth entry.
        awaitTask(service.restoreDefaults());
        xdotool({"key", "ctrl+shift+p"});
        QTRY_COMPARE(fired.size(), 4);
        facility.unregisterAll();
    }

    // The first callback records the text the overlay hands over; the second takes a bool and does
    // nothing here. init(true) must succeed and report permission.
    void overlayAppearsOnASelectionAndOpensEnhancement()
    {
        QStringList clicked;
        ContextOverlayService service(
            [&](QString text) -> QCoro::Task<void> {
                clicked.append(text);
                co_return;
            },
            [](bool) {});
        QVERIFY(awaitTask(service.init(true)));
        QVERIFY(service.hasPermission());
        awaitTask(service.setTheme(QStringLiteral("dark")));

        TargetApp target(QStringLiteral("rewrite this sentence please"));
        QVERIFY(target.activate());
        // The pointer rests over the editor (placed at 80, 80) while the text is selected.
        xdotool({"mousemove", "--sync", "300", "200"});
        xdotool({"key", "ctrl+a"});

        OverlayButton *button = nullptr;
        // The assignment inside the condition keeps the found button for the rest of the test.
        QTRY_VERIFY_WITH_TIMEOUT((button = visibleOverlayButton()) != nullptr, 5000);
        QVERIFY(button->isDark());
        const QPoint pointer = QCursor::pos();
        // Near means a Manhattan distance under 120 pixels between the button's centre and the
        // pointer.
        QVERIFY2((button->geometry().center() - pointer).manhattanLength() < 120, "the button is not near the pointer");
        // The selection stays with the editor, which keeps the focus.
        QCOMPARE(activeWindow(), target.window());
        // Saves a capture of the whole root window to the temp directory; no check here reads it.
        runTool(QStringLiteral("import"), {"-window", "root", QDir::tempPath() + QStringLiteral("/corvane-overlay.png")});

        // Clicking the button's centre must hand the selected text to the click handler once and
        // hide the button.
        const QPoint centre = button->geometry().center();
        xdotool({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y())});
        xdotool({"click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, 5000);
        QVERIFY2(clicked.first().startsWith(QStringLiteral("rewrite this")), qPrintable(clicked.first()));
        QVERIFY(!button->isVisible());

        // One of our own windows coming to the front takes the offer away.
        xdotool({"mousemove", "--sync", "320", "210"});
        // ctrl+End clears the old selection and ctrl+a makes a new one, so the overlay has a fresh
        // selection to offer.
        xdotool({"key", "ctrl+End"});
        xdotool({"key", "ctrl+a"});
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), 5000);
        // A window of this process becoming active must hide the offered button.
        QWidget ours;
        ours.setWindowTitle(QStringLiteral("Corvane test window"));
        ours.resize(200, 100);
        ours.show();
        ours.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!button->isVisible(), 5000);
        ours.hide();
        QVERIFY(target.activate());

        // Switched off: a new selection shows nothing.
        QVERIFY(!awaitTask(service.init(false)));
        xdotool({"key", "ctrl+End"});
        xdotool({"key", "ctrl+a"});
        // Waits the overlay's settle time plus 500 ms, long enough for a button to have appeared
        // if the overlay were still on.
        QTest::qWait(X11SelectionOverlayHost::settleMs + 500);
        QVERIFY(!button->isVisible());
        QCOMPARE(clicked.size(), 1);
    }
};

// QTEST_MAIN builds a full QApplication, which the widgets and the clipboard used here need.
QTEST_MAIN(TestX11Host)
#include "test_x11_host.moc"
