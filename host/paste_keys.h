#pragma once

#include <QString>

namespace corvane {

// The keystroke that pastes the clipboard into a window, chosen by the window's class: terminal
// emulators keep Ctrl+V for the program running in them (a literal-next character) and paste with
// Ctrl+Shift+V, or, in the xterm family, with Shift+Insert from the PRIMARY selection.
enum class PasteKey { controlV, controlShiftV, shiftInsert };

// Picks the key from the two parts of WM_CLASS (instance and class name, compared without regard
// to case). Anything not in the table is an ordinary application: Ctrl+V.
PasteKey pasteKeyForWindowClass(const QString &instance, const QString &className);

// "Ctrl+V", "Ctrl+Shift+V", "Shift+Insert", for logs.
QString pasteKeyLabel(PasteKey key);

} // namespace corvane
