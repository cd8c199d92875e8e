// The X11 host on a real X server with a window manager, driven from outside as a person would:
// the tests' editor, xdotool keystrokes and mouse drags, and another client holding a combination.

#include "desktop/clipboard_service.h"
#include "desktop/context_overlay_service.h"
#include "desktop/selection_capture.h"
#include "desktop/shortcut_service.h"
#include "desktop/text_insertion_service.h"
#include "host/desktop_driver.h"
#include "host/overlay_button.h"
#include "host/platform_host.h"
#include "host/x11/x11_hotkeys.h"
#include "host/x11/x11_selection_overlay.h"
#include "support/tasks.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Stands in for the palette: a window of ours that takes the focus.
class OwnWindow {
public:
    OwnWindow()
    {
        m_window.setWindowTitle(QStringLiteral("Palette stand-in"));
        auto *layout = new QVBoxLayout(&m_window);
        layout->addWidget(new QLineEdit);
        m_window.resize(300, 100);
        m_window.move(900, 500);
    }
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

private:
    QWidget m_window;
};

OverlayButton *visibleOverlayButton()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *button = qobject_cast<OverlayButton *>(w); button && button->isVisible())
            return button;
    return nullptr;
}

} // namespace

class TestX11Host : public QObject {
    Q_OBJECT

    std::unique_ptr<PlatformHost> m_host;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the test X server (run through scripts/test)");
        m_host = std::make_unique<PlatformHost>();
        QVERIFY(m_host->hotkeys());
    }
    void cleanupTestCase() { m_host.reset(); }

    void insertTextLandsInThePreviousApplication_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Summarise this thread in three bullet points.");
        QTest::newRow("non-ASCII, multi-line") << QStringLiteral("Grüße — 你好 ✓\nzweite Zeile\n\teingerückt");
    }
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
        QTRY_VERIFY2_WITH_TIMEOUT(target.pastes() == QStringList{text}, qPrintable(target.content()), 5000);
        QCOMPARE(target.content(), text);
        QCOMPARE(activeWindow(), target.window());
    }

    void targetClosedBeforeThePaste()
    {
        auto target = std::make_unique<TargetApp>();
        QVERIFY(target->activate());
        awaitTask(TextInsertionService::savePreviousApp());
        OwnWindow palette;
        QVERIFY(palette.showFocused());
        target.reset();

        QVERIFY(!awaitTask(TextInsertionService::insertText(QStringLiteral("still on the clipboard"))));
        QCOMPARE(awaitTask(ClipboardService::getFromClipboard()), QStringLiteral("still on the clipboard"));
    }

    void captureSelectionBySimulatedCopy()
    {
        TargetApp target(QStringLiteral("alpha beta gamma"));
        QVERIFY(target.activate());
        xdotool({"key", "ctrl+a"});
        awaitTask(TextInsertionService::savePreviousApp());
        OwnWindow palette;
        QVERIFY(palette.showFocused());

        QCOMPARE(awaitTask(captureSelectionByCopy(50, 100)), QStringLiteral("alpha beta gamma"));
        // The same text again is indistinguishable from no selection.
        QCOMPARE(awaitTask(captureSelectionByCopy(50, 100)), std::nullopt);
        QCOMPARE(activeWindow(), target.window());
    }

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

        facility.unregisterAll();
        xdotool({"key", "ctrl+shift+p"});
        QTest::qWait(300);
        QCOMPARE(pressed, 3);
    }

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

        ShortcutService service(nullptr, &facility);
        QStringList fired;
        awaitTask(service.registerAll({{ShortcutAction::openPalette, [&] { fired.append("open"); }},
                                       {ShortcutAction::enhanceText, [&] { fired.append("enhance"); }}}));
        TargetApp target;
        QVERIFY(target.activate());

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
        xdotool({"key", "ctrl+shift+p"});
        xdotool({"key", "ctrl+shift+e"});
        QTRY_COMPARE(fired, (QStringList{"open", "open", "enhance"}));
        // Ctrl+Shift+P is free again: it reached the editor as an ordinary key.
        QCOMPARE(target.content(), QString());

        awaitTask(service.restoreDefaults());
        xdotool({"key", "ctrl+shift+p"});
        QTRY_COMPARE(fired.size(), 4);
        facility.unregisterAll();
    }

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
        QTRY_VERIFY_WITH_TIMEOUT((button = visibleOverlayButton()) != nullptr, 5000);
        QVERIFY(button->isDark());
        const QPoint pointer = QCursor::pos();
        QVERIFY2((button->geometry().center() - pointer).manhattanLength() < 120, "the button is not near the pointer");
        // The selection stays with the editor, which keeps the focus.
        QCOMPARE(activeWindow(), target.window());
        runTool(QStringLiteral("import"), {"-window", "root", QDir::tempPath() + QStringLiteral("/corvane-overlay.png")});

        const QPoint centre = button->geometry().center();
        xdotool({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y())});
        xdotool({"click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, 5000);
        QVERIFY2(clicked.first().startsWith(QStringLiteral("rewrite this")), qPrintable(clicked.first()));
        QVERIFY(!button->isVisible());

        // One of our own windows coming to the front takes the offer away.
        xdotool({"mousemove", "--sync", "320", "210"});
        xdotool({"key", "ctrl+End"});
        xdotool({"key", "ctrl+a"});
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), 5000);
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
        QTest::qWait(X11SelectionOverlayHost::settleMs + 500);
        QVERIFY(!button->isVisible());
        QCOMPARE(clicked.size(), 1);
    }
};

QTEST_MAIN(TestX11Host)
#include "test_x11_host.moc"
