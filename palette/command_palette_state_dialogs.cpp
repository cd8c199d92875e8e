// The palette state's dialogs and views: opening them, the Escape order, closing them.

#include "palette/command_palette_state.h"

#include "core/async.h"
#include "palette/command_palette_state_internal.h"

#include <QTimer>

namespace corvane {

using namespace palette_state;

// Each call overwrites both the prefill and the surface it came from, and they stay set while the
// dialog is open; hideSaveModal is what clears them again.
void CommandPaletteScreenState::showSaveModal(std::optional<QString> initialContent, std::optional<QString> enhancedOn)
{
    m_savePrefillContent = std::move(initialContent);
    m_saveEnhancedOn = std::move(enhancedOn);
    m_newPromptOpen = true;
    rebuild();
}

void CommandPaletteScreenState::showFeedbackModalFromTray()
{
    showFeedbackModal(QStringLiteral("tray"));
}

// No state changes and no rebuild here: the dialog is left to whatever handles feedbackRequested,
// and the surface names where it was asked for.
void CommandPaletteScreenState::showFeedbackModal(const QString &surface)
{
    emit feedbackRequested(surface);
}

void CommandPaletteScreenState::showSettingsModal()
{
    // Opens on the general page; handleOpenModelSettings is the path that sets m_settingsOnModel
    // to open it on the model page instead.
    m_settingsOpen = true;
    m_settingsOnModel = false;
    rebuild();
}

void CommandPaletteScreenState::showAboutModal()
{
    m_aboutOpen = true;
    rebuild();
}

void CommandPaletteScreenState::handleClose()
{
    // Each call closes exactly one layer, topmost first: the delete confirmation before the edit
    // dialog under it, dialogs before the enhancement view, then the manual input, the open folder
    // and the folder list. Only with none of these open does Escape close the window. For example,
    // with a folder open and its preview showing, the first Escape hides the preview and the
    // second leaves the folder. In manual mode, closing the enhancement view goes back to the
    // manual input instead of dropping it.
    if (deleteOpen())
        hideDeleteModal();
    else if (editOpen())
        hideEditModal();
    else if (m_newPromptOpen)
        hideSaveModal();
    else if (previewOpen())
        hidePreviewModal();
    else if (m_importOpen)
        hideImportModal();
    else if (m_exportOpen)
        hideExportModal();
    else if (m_settingsOpen)
        hideSettingsModal();
    else if (m_aboutOpen)
        hideAboutModal();
    else if (m_enhancementShowing)
        m_enhancementManual ? handleEnhancementCloseInManualMode() : hideEnhancementModal();
    else if (m_manualInputVisible)
        hideManualEnhanceInput();
    else if (activeFolder())
        exitFolder();
    else if (m_folderBrowsing)
        exitFolderBrowse();
    else
        closeWindow();
}

void CommandPaletteScreenState::clearInlineEnhancement()
{
    // The new and edit dialogs report their inline enhancement view only while they live: one
    // closed while it showed would leave the list's keys blocked.
    if (!m_enhancementText)
        m_enhancementShowing = false;
}

void CommandPaletteScreenState::hideSaveModal()
{
    clearInlineEnhancement();
    m_newPromptOpen = false;
    m_savePrefillContent.reset();
    m_saveEnhancedOn.reset();
    // The captured selection goes too, so a later enhance reads the highlighted prompt instead of
    // it.
    m_selectedText.reset();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::hideEditModal()
{
    clearInlineEnhancement();
    m_editPrompt.reset();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::hidePreviewModal()
{
    m_previewPrompt.reset();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::hideDeleteModal()
{
    m_deletePrompt.reset();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::onDeleted()
{
    m_deletePrompt.reset();
    // The first rebuild lets defaultSelectedIndex work from the state without the dialog; the
    // second shows the highlight it picks.
    rebuild();
    m_selectedIndex = defaultSelectedIndex();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::hideImportModal()
{
    m_importOpen = false;
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::hideExportModal()
{
    m_exportOpen = false;
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::hideSettingsModal()
{
    m_settingsOpen = false;
    m_settingsOnModel = false;
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::hideAboutModal()
{
    m_aboutOpen = false;
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::openImport()
{
    // Import replaces settings rather than stacking on it, so Escape from import goes back to the
    // list, not to settings.
    m_settingsOpen = false;
    m_settingsOnModel = false;
    m_importOpen = true;
    rebuild();
}

void CommandPaletteScreenState::openExport()
{
    m_settingsOpen = false;
    m_settingsOnModel = false;
    m_exportOpen = true;
    rebuild();
}

void CommandPaletteScreenState::setEnhancementShowing(bool showing)
{
    // The inline view may report the same state repeatedly; an unchanged value costs no rebuild.
    if (m_enhancementShowing == showing)
        return;
    m_enhancementShowing = showing;
    rebuild();
}

void CommandPaletteScreenState::openEditFor(const Prompt &prompt)
{
    m_editPrompt = prompt;
    rebuild();
}

void CommandPaletteScreenState::openDeleteFor(const Prompt &prompt)
{
    m_deletePrompt = prompt;
    rebuild();
}

void CommandPaletteScreenState::editSelectedPrompt()
{
    if (m_newPromptOpen || editOpen() || deleteOpen())
        return;
    // The dialog gets the prompt that withWholePrompt passes, not the list's copy, and only when
    // that call completes; the guard is therefore checked again inside the callback.
    if (const auto prompt = getSelectedPrompt())
        startDetached(withWholePrompt(*prompt, [this](const Prompt &whole) {
            // Another dialog may have opened while the store answered.
            if (!m_newPromptOpen && !editOpen() && !deleteOpen())
                openEditFor(whole);
        }));
}

void CommandPaletteScreenState::deleteSelectedPrompt()
{
    if (m_newPromptOpen || editOpen() || deleteOpen())
        return;
    // Unlike edit and preview, this opens at once with the list's copy of the prompt.
    if (const auto prompt = getSelectedPrompt())
        openDeleteFor(*prompt);
}

void CommandPaletteScreenState::previewSelectedPrompt()
{
    // Any open dialog blocks preview, the preview itself included, so pressing Right again while
    // it shows does not load the prompt a second time.
    if (m_newPromptOpen || editOpen() || deleteOpen() || previewOpen() || m_importOpen || m_exportOpen
        || m_settingsOpen || m_aboutOpen)
        return;
    if (const auto prompt = getSelectedPrompt())
        startDetached(withWholePrompt(*prompt, [this](const Prompt &whole) {
            if (m_newPromptOpen || editOpen() || deleteOpen() || previewOpen() || m_importOpen || m_exportOpen
                || m_settingsOpen || m_aboutOpen)
                return;
            m_previewPrompt = whole;
            rebuild();
        }));
}

void CommandPaletteScreenState::previewUse()
{
    // The preview stays open here; selectPrompt runs as a detached task.
    if (m_previewPrompt)
        startDetached(selectPrompt(*m_previewPrompt));
}

void CommandPaletteScreenState::previewEdit()
{
    if (!m_previewPrompt)
        return;
    // Copied out first, because hidePreviewModal resets m_previewPrompt and the deferred call runs
    // after this method returns.
    const Prompt prompt = *m_previewPrompt;
    hidePreviewModal();
    // A separate step: the preview's widget is still handling the key that asked for this.
    QTimer::singleShot(0, this, [this, prompt] { openEditFor(prompt); });
}

void CommandPaletteScreenState::previewDelete()
{
    if (!m_previewPrompt)
        return;
    const Prompt prompt = *m_previewPrompt;
    hidePreviewModal();
    // Deferred for the same reason as in previewEdit.
    QTimer::singleShot(0, this, [this, prompt] { openDeleteFor(prompt); });
}

} // namespace corvane
