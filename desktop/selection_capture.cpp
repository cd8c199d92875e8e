/*
 * Reads the selected text of the previously active application. It reads directly when the host
 * can, and otherwise copies and compares the clipboard.
 */
#include "desktop/selection_capture.h"

#include "core/async.h"
#include "desktop/clipboard_service.h"
#include "desktop/text_insertion_service.h"

namespace corvane {

QCoro::Task<std::optional<QString>> captureSelectionByCopy(int beforeCopyMs, int afterCopyMs)
{
    const std::optional<QString> before = co_await ClipboardService::getFromClipboard();
    if (!co_await TextInsertionService::activatePreviousApp())
        co_return std::nullopt;
    co_await delay(beforeCopyMs);
    if (!co_await TextInsertionService::simulateCopy())
        co_return std::nullopt;
    co_await delay(afterCopyMs);
    const std::optional<QString> after = co_await ClipboardService::getFromClipboard();
    // A copy that changed nothing, e.g. "abc" before and after, cannot be told from no selection
    // and gives none.
    if (after && after != before)
        co_return after;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> captureSelection(int beforeCopyMs, int afterCopyMs)
{
    if (co_await TextInsertionService::readsSelectionDirectly()) {
        std::optional<QString> text = co_await TextInsertionService::getSelectedTextFromTerminal();
        // Whitespace-only text counts as no selection.
        if (text && text->trimmed().isEmpty())
            text.reset();
        // A direct read that finds nothing does not fall back to the simulated copy.
        co_return text;
    }
    co_return co_await captureSelectionByCopy(beforeCopyMs, afterCopyMs);
}

} // namespace corvane
