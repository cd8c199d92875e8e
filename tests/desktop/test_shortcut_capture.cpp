// Rebinding the global shortcuts from the settings section on a real X server: the section in a
// window of ours, clicks and keystrokes sent through xdotool, the X11 key-grab facility behind the
// real shortcut service, and another X client holding combinations.

#include "desktop/hotkey_facility.h"
#include "desktop/key_recorder.h"
#include "desktop/shortcut_capture_row.h"
#include "desktop/shortcut_controller.h"
#include "desktop/shortcut_service.h"
#include "desktop/shortcuts_section.h"
#include "dialogs/toast.h"
#include "host/desktop_driver.h"
#include "host/platform_host.h"
#include "settings/preferences_service.h"
#include "support/tasks.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The usage codes expected for the keys P and K; usageP also serves as the expected value in
// physicalKeys rows.
constexpr std::int64_t usageP = 0x70013;
constexpr std::int64_t usageK = 0x7000e;

// The section in a top-level window, with the application's toasts as its notifier.
class SectionWindow {
public:
    // The window has a fixed size and position so the chips are on screen where xdotool clicks.
    // Notices go to the application's toasts, which refusedCombinations reads back.
    explicit SectionWindow(ShortcutController *controller)
    {
        m_window.setWindowTitle(QStringLiteral("Shortcut settings"));
        auto *layout = new QVBoxLayout(&m_window);
        // Only ShortcutNotice::warning gives a warning toast; every other notice becomes an error
        // toast.
        section = new ShortcutsSection(controller, [this](ShortcutNotice notice, const QString &message) {
            if (notice == ShortcutNotice::warning)
                Toast::showWarning(&m_window, message);
            else
                Toast::showError(&m_window, message);
        }, &m_window);
        layout->addWidget(section);
        m_window.resize(460, 260);
        m_window.move(600, 300);
    }

    // Returns false if the window is never exposed or never becomes active; callers wrap it in
    // QVERIFY.
    bool showFocused()
    {
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window))
            return false;
        // Without --sync: it waits for a change of the active window, which never comes when the
        // window manager has already activated the new window.
        if (!QTest::qWaitForWindowActive(&m_window, 500))
            xdotool({QStringLiteral("windowactivate"), QString::number(m_window.winId())});
        return QTest::qWaitForWindowActive(&m_window);
    }

    // A real click in the middle of the row's chip.
    void clickChip(ShortcutAction action)
    {
        ShortcutChip *chip = section->row(action)->chip();
        // Mapped to global coordinates, since xdotool moves the pointer in screen coordinates.
        const QPoint centre = chip->mapToGlobal(chip->rect().center());
        // One command and no --sync: the pointer may already be there, and --sync would wait for
        // a move that never happens.
        xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    }

    QWidget &window() { return m_window; }
    ShortcutsSection *section = nullptr;

private:
    QWidget m_window;
};

void press(const QString &keys)
{
    // xdotool key sends the whole combination, pressing the listed keys in the order given.
    xdotool({QStringLiteral("key"), keys});
}

} // namespace

class TestShortcutCapture : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Created once in initTestCase and kept for every test. The preferences, service and
    // controller below are rebuilt in init and torn down in cleanup.
    std::unique_ptr<PlatformHost> m_host;
    std::unique_ptr<PreferencesService> m_preferences;
    std::unique_ptr<ShortcutService> m_service;
    std::unique_ptr<ShortcutController> m_controller;
    // Names appended by the shortcut callbacks; fires and staysQuiet compare its size before and
    // after a key press.
    QStringList m_fired;

    QString iniPath() const { return m_dir.path() + QStringLiteral("/corvane.ini"); }
    // Custom bindings are stored under custom_shortcuts, and Restore defaults removes that key, so
    // its absence means the defaults are in force.
    bool customShortcutsStored() const
    {
        return QSettings(iniPath(), QSettings::IniFormat).contains(QStringLiteral("custom_shortcuts"));
    }
    // Presses the combination as a person would and reports whether one of our shortcuts fired.
    bool fires(const QString &keys)
    {
        // Polls every 20 ms for up to 3 s and stops as soon as a callback has fired. qWait runs
        // the event loop that delivers the grab's callback.
        const qsizetype before = m_fired.size();
        press(keys);
        QElapsedTimer timer;
        timer.start();
        while (m_fired.size() == before && timer.elapsed() < 3000)
            QTest::qWait(20);
        return m_fired.size() > before;
    }
    bool staysQuiet(const QString &keys)
    {
        // Waits a fixed 400 ms, because nothing signals that no shortcut fired; a callback
        // arriving later goes unnoticed.
        const qsizetype before = m_fired.size();
        press(keys);
        QTest::qWait(400);
        return m_fired.size() == before;
    }

private slots:
    void initTestCase()
    {
        // Registered so QSignalSpy can store the arguments of KeyRecorder::recorded. Every test is
        // skipped unless an X server is reachable and Qt runs on xcb.
        qRegisterMetaType<RecordedKey>();
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the test X server (run through scripts/test)");
        m_host = std::make_unique<PlatformHost>();
        QVERIFY(m_host->hotkeys());
    }

    void init()
    {
        // Removing the file makes each test start from the default bindings. The three actions are
        // registered with callbacks that name them, and the controller is built after
        // registration.
        QFile::remove(iniPath());
        m_preferences = std::make_unique<PreferencesService>(iniPath());
        m_service = std::make_unique<ShortcutService>(m_preferences.get(), m_host->hotkeys());
        m_fired.clear();
        awaitTask(m_service->registerAll({{ShortcutAction::openPalette, [this] { m_fired.append("open"); }},
                                          {ShortcutAction::saveNewPrompt, [this] { m_fired.append("save"); }},
                                          {ShortcutAction::enhanceText, [this] { m_fired.append("enhance"); }}}));
        m_controller = std::make_unique<ShortcutController>(m_service.get());
    }

    void cleanup()
    {
        // Dismissing the toast leaves Toast::current() empty for the next test. The controller
        // goes before the service it points to, and all grabs are released so the next registerAll
        // and any GrabbingClient find the keys free.
        Toast::dismiss();
        m_controller.reset();
        m_host->hotkeys()->unregisterAll();
        m_service.reset();
        m_preferences.reset();
    }

    // Qt's key events to the physical key; events from X carry the keysym, a test's own events
    // only Qt's key.
    void physicalKeys_data()
    {
        // usageForKey(qtKey, keysym), where keysym 0 stands for an event a test made itself. The
        // usage belongs to the physical key whatever Shift or NumLock did to Qt's key: Key_Exclam
        // from X and Key_BraceLeft without a keysym both give their key's usage, and a key with no
        // usage gives 0.
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<qint64>("usage");
        QTest::newRow("p from X") << int(Qt::Key_P) << 0x70u << qint64(usageP);
        QTest::newRow("P with Shift from X") << int(Qt::Key_P) << 0x50u << qint64(usageP);
        QTest::newRow("P without keysym") << int(Qt::Key_P) << 0u << qint64(usageP);
        QTest::newRow("Shift+1 from X is Digit 1") << int(Qt::Key_Exclam) << 0x21u << qint64(0x7001e);
        QTest::newRow("Shift+[ without keysym") << int(Qt::Key_BraceLeft) << 0u << qint64(0x7002f);
        QTest::newRow("Escape from X") << int(Qt::Key_Escape) << 0xff1bu << qint64(0x70029);
        QTest::newRow("Escape without keysym") << int(Qt::Key_Escape) << 0u << qint64(0x70029);
        QTest::newRow("F5 without keysym") << int(Qt::Key_F5) << 0u << qint64(0x7003e);
        QTest::newRow("F13 without keysym") << int(Qt::Key_F13) << 0u << qint64(0x70068);
        QTest::newRow("Shift+Tab from X") << int(Qt::Key_Backtab) << 0xfe20u << qint64(0x7002b);
        QTest::newRow("keypad 1 with NumLock off") << int(Qt::Key_End) << 0xff9cu << qint64(0x70059);
        QTest::newRow("keypad 1 with NumLock on") << int(Qt::Key_1) << 0xffb1u << qint64(0x70059);
        QTest::newRow("left Shift from X") << int(Qt::Key_Shift) << 0xffe1u << qint64(0x700e1);
        QTest::newRow("right Ctrl from X") << int(Qt::Key_Control) << 0xffe4u << qint64(0x700e4);
        QTest::newRow("Super without keysym") << int(Qt::Key_Super_L) << 0u << qint64(0x700e3);
        QTest::newRow("AltGr from X") << int(Qt::Key_AltGr) << 0xfe03u << qint64(0x700e6);
        QTest::newRow("a key with no usage") << int(Qt::Key_LaunchMail) << 0x1008ff19u << qint64(0);
    }
    void physicalKeys()
    {
        QFETCH(int, qtKey);
        QFETCH(uint, keysym);
        QFETCH(qint64, usage);
        QCOMPARE(usageForKey(qtKey, keysym), usage);
    }

    // A new combination replaces the old one system-wide at once, is stored, and Restore
    // defaults brings the old one back.
    void recordingANewCombination()
    {
        SectionWindow window(m_controller.get());
        QVERIFY(window.showFocused());
        ShortcutCaptureRow *row = window.section->row(ShortcutAction::openPalette);
        // Ctrl+Shift+P is the default. The chip is 130 pixels wide, in a fixed-pitch font either
        // requested or resolved.
        QCOMPARE(row->chip()->text(), QStringLiteral("Ctrl+Shift+P"));
        QCOMPARE(row->chip()->width(), 130);
        QVERIFY(row->chip()->font().fixedPitch() || QFontInfo(row->chip()->font()).fixedPitch());

        // A click starts recording, shows the placeholder and gives the recorder focus.
        window.clickChip(ShortcutAction::openPalette);
        QTRY_VERIFY(row->isRecording());
        QCOMPARE(row->chip()->text(), QStringLiteral("Press keys…"));
        QTRY_VERIFY(row->recorder()->hasFocus());
        QSignalSpy finished(row, &ShortcutCaptureRow::recordingFinished);
        // Modifiers in the order pressed: Alt first.
        press(QStringLiteral("alt+shift+k"));
        QTRY_COMPARE(finished.size(), 1);

        QVERIFY(!row->isRecording());
        const ShortcutBinding bound = m_controller->bindingFor(ShortcutAction::openPalette);
        // The binding keeps the modifiers in the order they were pressed and shows them that way.
        // A successful change is stored and raises no toast.
        QCOMPARE(bound.usageCode(), usageK);
        QCOMPARE(bound.modifiers(), (QList<ModifierKey>{ModifierKey::alt, ModifierKey::shift}));
        QCOMPARE(row->chip()->text(), QStringLiteral("Alt+Shift+K"));
        QVERIFY(customShortcutsStored());
        QVERIFY(!Toast::current());

        QVERIFY(fires(QStringLiteral("alt+shift+k")));
        QCOMPARE(m_fired.last(), QStringLiteral("open"));
        // The old combination has been released system-wide, while the other actions still fire.
        QVERIFY(staysQuiet(QStringLiteral("ctrl+shift+p")));
        QVERIFY(fires(QStringLiteral("ctrl+shift+e")));
        QCOMPARE(m_fired.last(), QStringLiteral("enhance"));

        // Restore defaults resets every row, not only the changed one, and removes the stored key.
        window.section->restoreDefaultsButton()->click();
        QTRY_COMPARE(row->chip()->text(), QStringLiteral("Ctrl+Shift+P"));
        QVERIFY(!customShortcutsStored());
        QCOMPARE(window.section->row(ShortcutAction::saveNewPrompt)->chip()->text(), QStringLiteral("Ctrl+Shift+N"));
        QCOMPARE(window.section->row(ShortcutAction::enhanceText)->chip()->text(), QStringLiteral("Ctrl+Shift+E"));
        QVERIFY(fires(QStringLiteral("ctrl+shift+p")));
        QVERIFY(staysQuiet(QStringLiteral("alt+shift+k")));
    }

    // While recording nothing of ours is grabbed (another client can take our combination);
    // modifier keys alone keep it recording; Escape ends it without change and resumes.
    void escapeCancelsAndModifiersAloneAreIgnored()
    {
        SectionWindow window(m_controller.get());
        QVERIFY(window.showFocused());
        ShortcutCaptureRow *row = window.section->row(ShortcutAction::saveNewPrompt);
        window.clickChip(ShortcutAction::saveNewPrompt);
        QTRY_VERIFY(row->recorder()->hasFocus());
        {
            // Another client can grab Ctrl+Shift+N only because ours is released while recording.
            // The block drops that grab again, so ours can be taken back after Escape.
            GrabbingClient other({"n", "control", "shift"});
            QVERIFY2(other.grabbed(), "our shortcuts were still grabbed while recording");
        }

        QSignalSpy recorded(row->recorder(), &KeyRecorder::recorded);
        QSignalSpy finished(row, &ShortcutCaptureRow::recordingFinished);
        // "ctrl+shift" presses two keys, so five presses give six recorded keys, and none of them
        // ends the recording.
        for (const char *modifier : {"shift", "ctrl", "alt", "super", "ctrl+shift"})
            press(QString::fromLatin1(modifier));
        QTRY_COMPARE(recorded.size(), 6);
        QVERIFY(row->isRecording());
        QCOMPARE(row->chip()->text(), QStringLiteral("Press keys…"));

        // Escape ends recording with the binding unchanged, nothing stored and no toast, and the
        // shortcut fires again.
        press(QStringLiteral("Escape"));
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!row->isRecording());
        QCOMPARE(row->chip()->text(), QStringLiteral("Ctrl+Shift+N"));
        QCOMPARE(m_controller->bindingFor(ShortcutAction::saveNewPrompt), ShortcutBinding::defaultFor(ShortcutAction::saveNewPrompt));
        QVERIFY(!customShortcutsStored());
        QVERIFY(!Toast::current());
        QVERIFY(fires(QStringLiteral("ctrl+shift+n")));
        QCOMPARE(m_fired.last(), QStringLiteral("save"));
    }

    void refusedCombinations_data()
    {
        // keys are pressed in the recorder, and heldElsewhere is grabbed by another client
        // beforehand. warning picks the toast kind. The same keys in another order count as the
        // same combination. Caps Lock adds no modifier, so P alone is recorded. A grab held
        // elsewhere is an error, not a warning.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("heldElsewhere"); // what another X client grabs first
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("message");
        QTest::newRow("used by another action")
            << "ctrl+shift+n" << QStringList() << true
            << QStringLiteral("That combination is already used by \"Save New Prompt\".");
        QTest::newRow("same keys in another order")
            << "shift+ctrl+e" << QStringList() << true
            << QStringLiteral("That combination is already used by \"Enhance Text\".");
        QTest::newRow("no modifier") << "k" << QStringList() << true
                                     << QStringLiteral("Add at least one modifier key (e.g. Ctrl, Cmd or Shift).");
        QTest::newRow("Shift+A") << "shift+a" << QStringList() << true
                                 << QStringLiteral("Add Ctrl, Alt or Super: Shift alone would catch ordinary typing.");
        // Caps Lock is no modifier of a recorded combination: with it, P alone is recorded.
        QTest::newRow("CapsLock with P") << "Caps_Lock+p" << QStringList() << true
                                         << QStringLiteral("Add at least one modifier key (e.g. Ctrl, Cmd or Shift).");
        QTest::newRow("held by another X client")
            << "ctrl+alt+g" << QStringList{"g", "control", "alt"} << false
            << QStringLiteral("That combination could not be set. It may be in use by your system or another app.");
    }
    // A refused combination is shown as a toast of its kind, changes nothing, and the shortcuts
    // are back in force afterwards.
    void refusedCombinations()
    {
        QFETCH(QString, keys);
        QFETCH(QStringList, heldElsewhere);
        QFETCH(bool, warning);
        QFETCH(QString, message);
        // Exists only for the row that needs a combination held elsewhere.
        std::optional<GrabbingClient> other;
        if (!heldElsewhere.isEmpty()) {
            other.emplace(heldElsewhere);
            QVERIFY(other->grabbed());
        }
        SectionWindow window(m_controller.get());
        QVERIFY(window.showFocused());
        ShortcutCaptureRow *row = window.section->row(ShortcutAction::openPalette);
        QSignalSpy finished(row, &ShortcutCaptureRow::recordingFinished);
        // A lock key pressed here stays on: put it back whatever happens, for the next cases.
        const auto unlock = qScopeGuard([&keys] {
            if (keys.startsWith(QLatin1String("Caps_Lock")))
                press(QStringLiteral("Caps_Lock"));
        });
        window.clickChip(ShortcutAction::openPalette);
        QTRY_VERIFY(row->recorder()->hasFocus());
        press(keys);
        QTRY_COMPARE(finished.size(), 1);

        const std::optional<ToastSnapshot> toast = Toast::current();
        QVERIFY(toast);
        QCOMPARE(toast->message, message);
        QCOMPARE(toast->type, warning ? ToastType::warning : ToastType::error);
        QCOMPARE(row->chip()->text(), QStringLiteral("Ctrl+Shift+P"));
        // All three bindings are still the defaults, not only the row's.
        QCOMPARE(m_controller->bindings(), ShortcutBinding::defaults());
        QVERIFY(!customShortcutsStored());
        QVERIFY(fires(QStringLiteral("ctrl+shift+p")));
        QCOMPARE(m_fired.last(), QStringLiteral("open"));
    }

    void recordingEndsWithTheRow_data()
    {
        // discard destroys the window with its row, hide hides the window, and leave activates
        // another window.
        QTest::addColumn<QString>("how");
        QTest::newRow("row discarded") << "discard";
        QTest::newRow("window hidden") << "hide";
        QTest::newRow("another window activated") << "leave";
    }
    // A row that goes away, whose window is hidden or left while it waits for keys gives the
    // shortcuts, and the keyboard, back.
    void recordingEndsWithTheRow()
    {
        QFETCH(QString, how);
        auto window = std::make_unique<SectionWindow>(m_controller.get());
        QVERIFY(window->showFocused());
        ShortcutCaptureRow *row = window->section->row(ShortcutAction::enhanceText);
        window->clickChip(ShortcutAction::enhanceText);
        QTRY_VERIFY(row->isRecording());
        {
            GrabbingClient other({"e", "control", "shift"});
            QVERIFY2(other.grabbed(), "our shortcuts were still grabbed while recording");
        }

        // Declared before the branch so it outlives it. In the "leave" case, typing x into it
        // proves the keyboard is free.
        QLineEdit elsewhere;
        if (how == QLatin1String("discard")) {
            // Destroying SectionWindow destroys the section and the recording row.
            window.reset();
        } else if (how == QLatin1String("hide")) {
            window->window().hide();
            // Hiding ends the recording at once, without waiting for events.
            QVERIFY(!row->isRecording());
        } else {
            elsewhere.move(100, 100);
            elsewhere.show();
            QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
            xdotool({QStringLiteral("windowactivate"), QString::number(elsewhere.winId())});
            QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
            QTRY_VERIFY(!row->isRecording());
            press(QStringLiteral("x"));
            QTRY_COMPARE(elsewhere.text(), QStringLiteral("x"));
        }
        QVERIFY(fires(QStringLiteral("ctrl+shift+e")));
        QCOMPARE(m_fired.last(), QStringLiteral("enhance"));
        QCOMPARE(m_controller->bindings(), ShortcutBinding::defaults());
        QVERIFY(!Toast::current());
    }

    // Two rows recording at once: each suspends and each resumes when it is done.
    void twoRowsRecording()
    {
        // Clicking the second chip moves the keys to it while the first row keeps recording.
        // Binding the second leaves the first waiting until it records its own combination.
        SectionWindow window(m_controller.get());
        QVERIFY(window.showFocused());
        ShortcutCaptureRow *open = window.section->row(ShortcutAction::openPalette);
        ShortcutCaptureRow *save = window.section->row(ShortcutAction::saveNewPrompt);
        window.clickChip(ShortcutAction::openPalette);
        QTRY_VERIFY(open->recorder()->hasFocus());
        window.clickChip(ShortcutAction::saveNewPrompt);
        QTRY_VERIFY(save->recorder()->hasFocus());
        QVERIFY(open->isRecording());

        press(QStringLiteral("ctrl+alt+j"));
        // QTRY waits for the controller to apply the new binding.
        QTRY_COMPARE(m_controller->bindingFor(ShortcutAction::saveNewPrompt).displayString(), QStringLiteral("Ctrl+Alt+J"));
        QVERIFY(open->isRecording());
        // A click on the waiting chip gives it the keys again.
        window.clickChip(ShortcutAction::openPalette);
        QTRY_VERIFY(open->recorder()->hasFocus());
        press(QStringLiteral("ctrl+alt+o"));
        QTRY_COMPARE(m_controller->bindingFor(ShortcutAction::openPalette).displayString(), QStringLiteral("Ctrl+Alt+O"));
        QVERIFY(!open->isRecording());

        // Both new combinations are in force once the second recording ends.
        QVERIFY(fires(QStringLiteral("ctrl+alt+o")));
        QCOMPARE(m_fired.last(), QStringLiteral("open"));
        QVERIFY(fires(QStringLiteral("ctrl+alt+j")));
        QCOMPARE(m_fired.last(), QStringLiteral("save"));
    }
};

QTEST_MAIN(TestShortcutCapture)
#include "test_shortcut_capture.moc"
