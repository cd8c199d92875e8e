// The tray menu's content and order, and what its clicks do, on a real prompt store.

#include "desktop/clipboard_service.h"
#include "desktop/shortcut_service.h"
#include "desktop/tray_service.h"
#include "library/library_providers.h"
#include "support/tasks.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// TrayAction needs its metatype so it can be read back out of QSignalSpy arguments with
// value<TrayAction>().
Q_DECLARE_METATYPE(QList<corvane::Prompt>)
Q_DECLARE_METATYPE(corvane::TrayAction)

using namespace corvane;
using corvane::testing::awaitTask;

namespace {

// The prompt's content is "content " followed by its title. All three timestamps are set to the
// same current time.
Prompt prompt(qint64 id, const QString &title)
{
    const QDateTime now = QDateTime::currentDateTime();
    return Prompt(id, title, QStringLiteral("content ") + title, now, now, now, 0, std::nullopt);
}

// Each item becomes one line: "---" for a separator, otherwise key|label, with |disabled appended
// for disabled items. Comparing string lists gives readable failure output.
QStringList render(const QList<TrayMenuItem> &items)
{
    QStringList lines;
    for (const TrayMenuItem &item : items) {
        if (item.type == TrayMenuItem::Type::separator)
            lines.append(QStringLiteral("---"));
        else
            lines.append(item.key + QLatin1Char('|') + item.label + (item.disabled ? QStringLiteral("|disabled") : QString()));
    }
    return lines;
}

// Command labels put the shortcut's display string in parentheses after two spaces.
const QStringList commands{
    "show|Show Corvane  (Ctrl+Shift+P)",
    "new_prompt|New Prompt  (Ctrl+Shift+N)",
    "enhance_text|Enhance Text  (Ctrl+Shift+E)",
};
const QStringList tail{"---", "settings|Settings", "about|About Corvane", "replay_onboarding|Replay Onboarding",
                       "send_feedback|Send Feedback", "---", "quit|Quit"};

} // namespace

class TestTray : public QObject {
    Q_OBJECT
private slots:
    // Signing in adds the email, disabled, plus a separator at the top. The overlay row shows a
    // check mark, or four spaces when off. At most five recent prompts appear, in the given order,
    // so "sixth" is dropped. Titles over 40 characters become their first 37 plus "...": a
    // 41-character title gives 37 + 3 = 40, and an exactly 40-character title is kept whole.
    void menuContent_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<QList<Prompt>>("recent");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("no prompts, signed out, overlay on")
            << QString() << true << QList<Prompt>{}
            << commands + QStringList{"toggle_context_overlay|✓  Show while selecting text"} + tail;
        QTest::newRow("signed in, overlay off")
            << "ada@example.com" << false << QList<Prompt>{}
            << QStringList{"account_email|ada@example.com|disabled", "---"} + commands
                   + QStringList{"toggle_context_overlay|    Show while selecting text"} + tail;
        const QString forty(40, QLatin1Char('x'));
        const QString fortyOne = QStringLiteral("A title that is exactly forty-one chars!!");
        QTest::newRow("recent prompts: titles cut after 40, at most five")
            << QString() << true
            << QList<Prompt>{prompt(7, forty), prompt(3, fortyOne), prompt(9, "c"), prompt(1, "d"), prompt(2, "e"),
                             prompt(4, "sixth")}
            << commands
                   + QStringList{"toggle_context_overlay|✓  Show while selecting text", "---",
                                 "recent_header|Recent Prompts|disabled", "prompt_7|" + forty,
                                 "prompt_3|" + fortyOne.left(37) + "...", "prompt_9|c", "prompt_1|d", "prompt_2|e"}
                   + tail;
    }
    void menuContent()
    {
        QFETCH(QString, email);
        QFETCH(bool, overlay);
        QFETCH(QList<Prompt>, recent);
        QFETCH(QStringList, expected);
        TrayMenuInput input;
        // An empty email column leaves userEmail at its default, which is the signed-out case.
        if (!email.isEmpty())
            input.userEmail = email;
        input.openPaletteShortcut = QStringLiteral("Ctrl+Shift+P");
        input.saveNewPromptShortcut = QStringLiteral("Ctrl+Shift+N");
        input.enhanceTextShortcut = QStringLiteral("Ctrl+Shift+E");
        input.overlayEnabled = overlay;
        input.recentPrompts = recent;
        QCOMPARE(render(buildTrayMenu(input)), expected);
    }

    void clicksOnARealStore()
    {
        QTemporaryDir dir;
        LibraryProviders library(dir.path() + QStringLiteral("/corvane.db"));
        AppDatabase &db = library.databaseProvider();
        const qint64 older = awaitTask(db.createPrompt(QStringLiteral("Older"), QStringLiteral("older body")));
        // Waiting over a second gives the second prompt a later timestamp, so the
        // Newer-before-Older order is deterministic.
        QTest::qWait(1100); // last-used times are whole seconds
        awaitTask(db.createPrompt(QStringLiteral("Newer"), QStringLiteral("newer body")));

        int shown = 0, newPrompt = 0, quit = 0;
        ShortcutService shortcuts(nullptr, nullptr);
        awaitTask(shortcuts.load());
        TrayService tray(library, {[&] { ++shown; }, [&] { ++newPrompt; }, [&] { ++quit; }}, &shortcuts);
        awaitTask(tray.init());
        QTRY_COMPARE(render(tray.menuItems()).mid(5, 3),
                     (QStringList{"recent_header|Recent Prompts|disabled", "prompt_2|Newer", "prompt_1|Older"}));
        // The installed menu carries the same items.
        QCOMPARE(tray.menu()->actions().size(), tray.menuItems().size());

        QSignalSpy actions(&tray, &TrayService::actions);
        QSignalSpy content(&tray, &TrayService::promptContent);

        // A recent prompt: clipboard, content stream, usage counted, and it moves to the top.
        awaitTask(tray.onTrayMenuItemClick(QStringLiteral("prompt_%1").arg(older)));
        QCOMPARE(content.count(), 1);
        QCOMPARE(content.at(0).at(0).toString(), QStringLiteral("older body"));
        QCOMPARE(awaitTask(ClipboardService::getFromClipboard()), QStringLiteral("older body"));
        QCOMPARE(awaitTask(db.getPrompt(older))->usageCount(), 1);
        QTRY_COMPARE(tray.menuItems().at(6).key, QStringLiteral("prompt_%1").arg(older));

        // A prompt deleted after the menu was built is ignored.
        awaitTask(db.deletePrompt(older));
        // The click on the deleted prompt must emit no content, so the count stays at 1.
        awaitTask(tray.onTrayMenuItemClick(QStringLiteral("prompt_%1").arg(older)));
        QCOMPARE(content.count(), 1);

        // The overlay switch flips its check mark before the shell hears of it.
        QObject::connect(&tray, &TrayService::actions, &tray, [&](TrayAction a) {
            if (a == TrayAction::toggleContextOverlay)
                QVERIFY(!tray.overlayEnabled());
        });
        awaitTask(tray.onTrayMenuItemClick(QStringLiteral("toggle_context_overlay")));
        QTRY_VERIFY(render(tray.menuItems()).contains(QStringLiteral("toggle_context_overlay|    Show while selecting text")));

        // recent_header and prompt_x, which has no numeric id, must do nothing. show, settings,
        // about and replay_onboarding each call the show callback, giving 4. new_prompt and quit
        // only call their callbacks. The emitted actions include the earlier overlay toggle.
        for (const char *key : {"show", "new_prompt", "enhance_text", "settings", "about", "replay_onboarding",
                                "send_feedback", "recent_header", "prompt_x", "quit"})
            awaitTask(tray.onTrayMenuItemClick(QString::fromLatin1(key)));
        QCOMPARE(shown, 4); // show, settings, about, replay onboarding
        QCOMPARE(newPrompt, 1);
        QCOMPARE(quit, 1);
        QList<TrayAction> emitted;
        for (const auto &args : actions)
            emitted.append(args.at(0).value<TrayAction>());
        QCOMPARE(emitted, (QList<TrayAction>{TrayAction::toggleContextOverlay, TrayAction::enhanceText,
                                             TrayAction::showSettings, TrayAction::showAbout,
                                             TrayAction::replayOnboarding, TrayAction::sendFeedback}));
    }

    // A rebind alone does not rebuild the menu: the old label stays until another change, here the
    // overlay flag, triggers a refresh, which QTRY waits for.
    void rebindingShowsAtTheNextRefresh()
    {
        QTemporaryDir dir;
        LibraryProviders library(dir.path() + QStringLiteral("/corvane.db"));
        ShortcutService shortcuts(nullptr, nullptr);
        awaitTask(shortcuts.load());
        TrayService tray(library, {}, &shortcuts);
        awaitTask(tray.init());
        awaitTask(shortcuts.rebind(ShortcutAction::openPalette,
                                   ShortcutBinding::fromHotKey(ShortcutAction::openPalette, {0x7002c, {ModifierKey::meta}})));
        QCOMPARE(tray.menuItems().first().label, QStringLiteral("Show Corvane  (Ctrl+Shift+P)"));
        tray.updateContextOverlayEnabled(false);
        QTRY_COMPARE(tray.menuItems().first().label, QStringLiteral("Show Corvane  (Super+Space)"));
    }
};

// QTEST_MAIN creates a full application object, which the QMenu and the clipboard need.
QTEST_MAIN(TestTray)
#include "test_tray.moc"
