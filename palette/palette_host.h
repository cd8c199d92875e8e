#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace corvane {

// What the palette asks of the desktop around it. The shell fills these with the host-channel
// services and the window service; the palette never reaches the native layer or the window
// directly. Every hook is called on the UI thread. A hook left empty behaves as "not available":
// insertText reports false, the permission checks report granted, hideWindow does nothing.
struct PaletteHost {
    // Puts the text on the clipboard, re-activates the application that was in front before the
    // palette showed, and pastes into it; false when the paste could not be made.
    std::function<QCoro::Task<bool>(QString)> insertText;
    std::function<QCoro::Task<bool>()> checkAccessibility;
    std::function<QCoro::Task<void>()> requestAccessibility;
    std::function<QCoro::Task<void>()> hideWindow;
    // False where text cannot be pasted into other applications (a session without X11): chosen
    // text is then put on the clipboard and the user is told to paste it. Empty means true.
    std::function<bool()> pastesIntoApps;
};

} // namespace corvane
