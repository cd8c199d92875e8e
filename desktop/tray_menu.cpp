/*
 * Turns a TrayMenuInput into the flat, ordered list of TrayMenuItem values that a tray menu is
 * built from, with no widgets involved. Each entry has a string key naming its action, a label,
 * and flags; separators carry an empty key and label. The account line and the recent-prompts
 * block appear only when their inputs are present, and long prompt titles are shortened by
 * trayPromptTitle.
 */
#include "desktop/tray_menu.h"

namespace corvane {

namespace {
constexpr int maxTitleLength = 40;
// 37 units plus the three dots gives 40, so a shortened title is exactly maxTitleLength long.
constexpr int cutTitleLength = 37;
constexpr int recentCount = 5;

TrayMenuItem item(QString key, QString label, bool disabled = false)
{
    return TrayMenuItem{std::move(key), TrayMenuItem::Type::normal, std::move(label), disabled};
}

TrayMenuItem separator()
{
    return TrayMenuItem{{}, TrayMenuItem::Type::separator, {}, false};
}
} // namespace

QString trayPromptTitle(const QString &title)
{
    // A 40-unit title is returned unchanged; a 41-unit title becomes its first 37 units plus
    // "...", again 40 units.
    if (title.size() <= maxTitleLength)
        return title;
    return title.left(cutTitleLength) + QStringLiteral("...");
}

QList<TrayMenuItem> buildTrayMenu(const TrayMenuInput &input)
{
    QList<TrayMenuItem> menu;
    if (input.userEmail) {
        // The email line is disabled: it shows who is signed in but does nothing when clicked.
        menu.append(item(QStringLiteral("account_email"), *input.userEmail, true));
        menu.append(separator());
    }
    menu.append(item(QStringLiteral("show"), QStringLiteral("Show Corvane  (%1)").arg(input.openPaletteShortcut)));
    menu.append(item(QStringLiteral("new_prompt"), QStringLiteral("New Prompt  (%1)").arg(input.saveNewPromptShortcut)));
    menu.append(item(QStringLiteral("enhance_text"), QStringLiteral("Enhance Text  (%1)").arg(input.enhanceTextShortcut)));
    // The label keeps a text mark, either a check and two spaces or four spaces, so menus without
    // check support still line up; checkLabel is the bare text for menus that draw a real check.
    TrayMenuItem overlay = item(QStringLiteral("toggle_context_overlay"),
                                (input.overlayEnabled ? QStringLiteral("✓  ") : QStringLiteral("    "))
                                    + QStringLiteral("Show while selecting text"));
    overlay.checked = input.overlayEnabled;
    overlay.checkLabel = QStringLiteral("Show while selecting text");
    menu.append(overlay);
    // mid(0, 5) keeps at most the first five prompts and returns fewer when the list is shorter.
    const QList<Prompt> recent = input.recentPrompts.mid(0, recentCount);
    // The separator and the disabled header are added only when at least one prompt follows them.
    if (!recent.isEmpty()) {
        menu.append(separator());
        menu.append(item(QStringLiteral("recent_header"), QStringLiteral("Recent Prompts"), true));
        // Each prompt's key is "prompt_" plus its id, for example "prompt_42"; the tray's click
        // handler parses the number back out of it.
        for (const Prompt &prompt : recent)
            menu.append(item(QStringLiteral("prompt_") + QString::number(prompt.id()), trayPromptTitle(prompt.title())));
    }
    menu.append(separator());
    menu.append(item(QStringLiteral("settings"), QStringLiteral("Settings")));
    menu.append(item(QStringLiteral("about"), QStringLiteral("About Corvane")));
    menu.append(item(QStringLiteral("replay_onboarding"), QStringLiteral("Replay Onboarding")));
    menu.append(item(QStringLiteral("send_feedback"), QStringLiteral("Send Feedback")));
    menu.append(separator());
    menu.append(item(QStringLiteral("quit"), QStringLiteral("Quit")));
    return menu;
}

} // namespace corvane
