#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// The text selected in the application that was in front, read by re-activating it, simulating a
// copy and comparing the clipboard before and after: text equal to what the clipboard already
// held counts as no selection. The clipboard is left holding what the copy put there. The waits
// (ms) come before the copy and before reading its result. None when the application could not
// be re-activated or the copy not sent. UI thread only.
QCoro::Task<std::optional<QString>> captureSelectionByCopy(int beforeCopyMs, int afterCopyMs);

// The text selected in the application that was in front: read directly where the host can
// (no keystroke, clipboard untouched), else by a simulated copy with the waits given.
QCoro::Task<std::optional<QString>> captureSelection(int beforeCopyMs, int afterCopyMs);

} // namespace corvane
