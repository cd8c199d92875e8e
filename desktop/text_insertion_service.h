#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// The application side of the "com.corvane/text_insertion" channel: remember and re-activate the
// application that was in front before the palette, send it copy and paste keystrokes, and the
// permission to do so. No operation throws: a host error is logged with the operation's prefix
// and replaced by a fallback (false for the queries). A missing result counts as false.
// UI thread only; the host may answer later.
class TextInsertionService {
public:
    static constexpr int pasteDelayMs = 150;

    static QCoro::Task<void> savePreviousApp();
    static QCoro::Task<bool> activatePreviousApp();
    static QCoro::Task<bool> simulateCopy();
    static QCoro::Task<bool> simulatePaste();
    static QCoro::Task<bool> checkAccessibility();
    static QCoro::Task<void> requestAccessibility();

    // The text selected in the application that was in front, read directly by the host where
    // the platform allows it (X11: its PRIMARY selection, only when that application owns it),
    // without a keystroke and without touching the clipboard. None when nothing is selected
    // there, or when the host cannot read a selection directly (see readsSelectionDirectly).
    static QCoro::Task<std::optional<QString>> getSelectedTextFromTerminal();
    // Whether the host reads the selection directly. When it does, a simulated copy is never
    // needed (and never sent: in a terminal Ctrl+C is the interrupt key).
    static QCoro::Task<bool> readsSelectionDirectly();

    // Drops text into the previous application: text to the clipboard, re-activate that
    // application, wait 150 ms, paste. False (after one attempt, without waiting or pasting)
    // when it could not be re-activated; the text stays on the clipboard either way.
    static QCoro::Task<bool> insertText(QString text);
};

} // namespace corvane
