#pragma once

#include "library/prompt.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One line of the tray's context menu.
struct TrayMenuItem {
    enum class Type { normal, separator };

    QString key; // empty for separators
    Type type = Type::normal;
    QString label;
    bool disabled = false;
    // A switch: whether it is on. The label keeps its text mark ("✓  " or four spaces) for
    // menus that cannot show a check; a menu that can shows the check and `checkLabel`.
    std::optional<bool> checked;
    QString checkLabel;

    bool operator==(const TrayMenuItem &) const = default;
};

// What the menu shows; the shortcut strings are display strings ("Ctrl+Shift+P").
struct TrayMenuInput {
    std::optional<QString> userEmail;
    QString openPaletteShortcut;
    QString saveNewPromptShortcut;
    QString enhanceTextShortcut;
    bool overlayEnabled = true;
    QList<Prompt> recentPrompts; // newest first; at most five are shown
};

// The menu in its fixed order: the account line, the three commands with their shortcuts, the
// overlay switch, the recent prompts, settings, about, onboarding replay, feedback, quit.
QList<TrayMenuItem> buildTrayMenu(const TrayMenuInput &input);

// A title longer than 40 UTF-16 code units: its first 37 and "...".
QString trayPromptTitle(const QString &title);

} // namespace corvane
