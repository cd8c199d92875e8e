// The palette state's keys: the key handler, the screen-wide shortcut table, the search field
// and moving the highlight.

#include "palette/command_palette_state.h"

#include "palette/command_palette_state_internal.h"
#include "palette/search_providers.h"

#include <algorithm>

namespace corvane {

using namespace palette_state;

bool CommandPaletteScreenState::handleKeyEvent(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    // Repeats are refused as unhandled, so holding a key moves the highlight once here. Escape
    // works even behind a blocking dialog; the other keys do not.
    if (autoRepeat)
        return false;
    if (key == Qt::Key_Escape) {
        handleClose();
        return true;
    }
    if (blockingDialogOpen())
        return false;
    switch (key) {
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    case Qt::Key_Down:
        moveSelection(1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        selectCurrentPrompt();
        return true;
    case Qt::Key_Right:
        previewSelectedPrompt();
        return true;
    case Qt::Key_E:
        // hasCommand only asks whether Ctrl or Meta is among the modifiers, so extra ones such as
        // Alt still match here, unlike in handleShortcut.
        if (!hasCommand(modifiers))
            return false;
        if (modifiers & Qt::ShiftModifier)
            enhanceFromCurrentSelection();
        else
            editSelectedPrompt();
        return true;
    case Qt::Key_Backspace:
        if (!hasCommand(modifiers))
            return false;
        deleteSelectedPrompt();
        return true;
    default:
        return false;
    }
}

bool CommandPaletteScreenState::handleShortcut(int key, Qt::KeyboardModifiers modifiers)
{
    // Exact modifier sets; the keypad flag says where a key sits, not what was held.
    modifiers &= ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const bool command = modifiers == Qt::ControlModifier || modifiers == Qt::MetaModifier;
    const bool commandShift =
        modifiers == (Qt::ControlModifier | Qt::ShiftModifier) || modifiers == (Qt::MetaModifier | Qt::ShiftModifier);
    const bool viewOpen = anyViewOpen();

    if (plain && key == Qt::Key_Escape) {
        handleClose();
        return true;
    }
    if (plain && !viewOpen) {
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            moveSelection(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
        if (isEnter(key)) {
            selectCurrentPrompt();
            return true;
        }
        if (key == Qt::Key_Right) {
            previewSelectedPrompt();
            return true;
        }
    }
    // Edit and delete do not check viewOpen; their own guards refuse while a dialog is open.
    if (command && key == Qt::Key_E) {
        editSelectedPrompt();
        return true;
    }
    if (command && key == Qt::Key_Backspace) {
        deleteSelectedPrompt();
        return true;
    }
    if (command && key == Qt::Key_N && !viewOpen) {
        showSaveModal();
        return true;
    }
    if (commandShift && key == Qt::Key_E && !viewOpen) {
        enhanceFromCurrentSelection();
        return true;
    }
    return false;
}

void CommandPaletteScreenState::searchTextChanged(const QString &text)
{
    m_search.searchQueryProvider().set(text);
    // Any change highlights the first row. Only non-empty text drops the selection, the manual
    // request and folder browsing; clearing the field keeps them.
    m_selectedIndex = 0;
    if (!text.isEmpty()) {
        m_selectedText.reset();
        m_manualEntryRequested = false;
        m_folderBrowsing = false;
    }
    rebuild();
}

void CommandPaletteScreenState::searchSubmitted()
{
    if (!(m_newPromptOpen || editOpen() || deleteOpen() || m_importOpen || m_exportOpen || m_enhancementShowing
          || m_manualInputVisible))
        selectCurrentPrompt();
    // The field gets focus back whether or not a prompt was selected.
    emit focusSearchRequested();
}

void CommandPaletteScreenState::moveSelection(int delta)
{
    const auto &filtered = m_search.filteredPromptsProvider();
    if (!filtered.hasValue())
        return;
    // While browsing folders, only the leading rows count. For example, with 2 leading rows and 5
    // prompts the indices run from 0 to 6; Down at 6 stays at 6, with no wrap-around.
    const int total = leadingRowCount() + (m_folderBrowsing ? 0 : static_cast<int>(filtered.value().size()));
    if (total == 0)
        return;
    m_selectedIndex = std::clamp(m_selectedIndex + delta, 0, total - 1);
    // The highlight moves without a rebuild; the changed signal alone updates the view.
    emit changed();
    emit scrollToSelectedRequested();
}

} // namespace corvane
