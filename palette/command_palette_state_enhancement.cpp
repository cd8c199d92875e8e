// The palette state's enhancement flows: the entry points, the manual-enhance input, the
// enhancement dialog's results and tray prompts.

#include "palette/command_palette_state.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "palette/command_palette_state_internal.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane {

using namespace palette_state;

void CommandPaletteScreenState::showEnhancementModal(const QString &text, bool manual)
{
    // The key goes up when the view opens or when its text changes; showing the same text again
    // while it is open keeps the key. For example, two calls with "abc" while the view is closed
    // raise it once.
    if (!m_enhancementShowing || text != m_enhancementText)
        ++m_enhancementKey;
    m_enhancementText = text;
    m_enhancementShowing = true;
    m_enhancementManual = manual;
    // Only the automatic flow drops the manual input: its text, error and request are cleared, and
    // the field is told to empty itself.
    if (!manual) {
        m_manualInputVisible = false;
        m_manualEntryRequested = false;
        m_manualInputText.clear();
        m_manualInputError.reset();
        emit manualInputTextReset(QString());
    }
    rebuild();
}

void CommandPaletteScreenState::showManualEnhanceEntry()
{
    m_manualEntryRequested = true;
    m_enhancementManual = false;
    // Row 0 is the row getSelectedPromptContentForEnhancement treats as the manual entry while
    // m_manualEntryRequested is set: it gives no content for it. An error is kept while the input
    // is still visible.
    m_selectedIndex = 0;
    if (!m_manualInputVisible)
        m_manualInputError.reset();
    rebuild();
    if (m_manualInputVisible)
        focusManualAfterFrame();
    else
        refocusAfterFrame();
}

QCoro::Task<std::optional<QString>> CommandPaletteScreenState::getSelectedPromptContentForEnhancement()
{
    // The order of checks decides the source. An open view gives nothing. At row 0, captured
    // selected text wins; with no selection and a manual entry requested, row 0 gives nothing.
    // Otherwise the content comes from the highlighted prompt, loaded whole.
    if (anyViewOpen())
        co_return std::nullopt;
    // A copy: QCoro's co_return moves from what it is given, and the selection stays.
    if (m_selectedText && m_selectedIndex == 0)
        co_return std::optional<QString>(m_selectedText);
    if (m_manualEntryRequested && !m_selectedText && m_selectedIndex == 0)
        co_return std::nullopt;
    const auto prompt = getSelectedPrompt();
    if (!prompt)
        co_return std::nullopt;
    std::optional<QString> content;
    // content stays nullopt if the callback does not run, and the caller then falls back to manual
    // entry.
    co_await withWholePrompt(*prompt, [&content](const Prompt &whole) { content = whole.content(); });
    co_return content;
}

void CommandPaletteScreenState::handleTrayPromptContent(const QString &content)
{
    // Tray content fills the manual input when it is showing, opens the input when one was
    // requested, and is otherwise pasted into the previous application.
    if (m_manualInputVisible) {
        m_manualInputText = content;
        m_manualInputError.reset();
        emit manualInputTextReset(content);
        rebuild();
        return;
    }
    if (m_manualEntryRequested) {
        m_manualInputText = content;
        m_manualInputError.reset();
        m_manualInputVisible = true;
        emit manualInputTextReset(content);
        rebuild();
        focusManualAfterFrame();
        return;
    }
    startDetached(insertTrayPrompt(content));
}

// Taken by value: the detached coroutine outlives the caller's reference. A failure is only
// logged, and the user gets no toast.
QCoro::Task<void> CommandPaletteScreenState::insertTrayPrompt(QString content)
{
    try {
        co_await deliverText(content);
    } catch (...) {
        logLine(QStringLiteral("Failed to insert tray prompt into previous app: ")
                + describeError(std::current_exception()));
    }
}

void CommandPaletteScreenState::enhanceSelectedText()
{
    if (m_selectedText)
        showEnhancementModal(*m_selectedText);
}

void CommandPaletteScreenState::enhanceFromCurrentSelection()
{
    startDetached(enhanceHighlightedPrompt());
}

QCoro::Task<void> CommandPaletteScreenState::enhanceHighlightedPrompt()
{
    const auto content = co_await getSelectedPromptContentForEnhancement();
    // Whitespace-only content, such as "   ", counts as none and leads to the manual entry.
    if (content && !isBlank(*content))
        showEnhancementModal(*content);
    else
        showManualEnhanceEntry();
}

void CommandPaletteScreenState::showManualEnhanceInput()
{
    m_manualInputVisible = true;
    m_manualInputError.reset();
    rebuild();
    focusManualAfterFrame();
}

void CommandPaletteScreenState::hideManualEnhanceInput()
{
    m_manualInputVisible = false;
    m_manualInputError.reset();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::manualInputEdited(const QString &text)
{
    m_manualInputText = text;
    // Typing stores the text without a rebuild; only the first edit after an error rebuilds, to
    // take the error away.
    if (m_manualInputError) {
        m_manualInputError.reset();
        rebuild();
    }
}

void CommandPaletteScreenState::submitManualEnhancement()
{
    // "  " trims to empty and shows the error. m_manualInputText itself is kept, so closing the
    // enhancement view in manual mode brings the input back with its text.
    const QString text = m_manualInputText.trimmed();
    if (text.isEmpty()) {
        m_manualInputError = QStringLiteral("Please enter a prompt to enhance");
        rebuild();
        return;
    }
    m_manualInputVisible = false;
    m_manualInputError.reset();
    showEnhancementModal(text, true);
}

void CommandPaletteScreenState::resetAllManualEnhanceState()
{
    // Nothing is rebuilt here; callers such as acceptEnhancement rebuild afterwards.
    m_manualInputVisible = false;
    m_enhancementManual = false;
    m_manualEntryRequested = false;
    m_manualInputText.clear();
    m_manualInputError.reset();
    emit manualInputTextReset(QString());
}

void CommandPaletteScreenState::hideEnhancementModal()
{
    m_enhancementShowing = false;
    m_enhancementText.reset();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::handleEnhancementCloseInManualMode()
{
    m_enhancementShowing = false;
    m_enhancementText.reset();
    // m_manualInputText is left as it was, so the input reappears with what was typed.
    m_manualInputVisible = true;
    rebuild();
    focusManualAfterFrame();
}

void CommandPaletteScreenState::handleEnhancementAccept(const QString &enhanced)
{
    startDetached(acceptEnhancement(enhanced));
}

QCoro::Task<void> CommandPaletteScreenState::acceptEnhancement(QString enhanced)
{
    // Read before the view's state is cleared. Manual results go to the clipboard; others are
    // delivered to the previous application before the window hides.
    const bool manual = m_enhancementManual;
    m_enhancementShowing = false;
    m_enhancementText.reset();
    if (manual) {
        QGuiApplication::clipboard()->setText(enhanced);
        toast(ToastKind::info, QStringLiteral("Copied to clipboard"));
        resetAllManualEnhanceState();
        rebuild();
        co_await hideWindow();
        co_return;
    }
    rebuild();
    co_await deliverText(enhanced);
    co_await hideWindow();
}

void CommandPaletteScreenState::handleSaveEnhancedPrompt(const QString &enhanced)
{
    // The surface is picked before anything is reset and is passed to the save dialog as
    // enhancedOn.
    const QString surface = m_enhancementManual ? QStringLiteral("manual") : QStringLiteral("selection");
    m_enhancementShowing = false;
    m_enhancementText.reset();
    showSaveModal(enhanced, surface);
}

void CommandPaletteScreenState::handleEnhancementAcceptAndSave(const QString &enhanced)
{
    startDetached(acceptAndSaveEnhancement(enhanced));
}

QCoro::Task<void> CommandPaletteScreenState::acceptAndSaveEnhancement(QString enhanced)
{
    if (m_enhancementManual) {
        QGuiApplication::clipboard()->setText(enhanced);
        toast(ToastKind::info, QStringLiteral("Copied to clipboard"));
        m_enhancementShowing = false;
        m_enhancementText.reset();
        m_enhancementManual = false;
        showSaveModal(enhanced, QStringLiteral("manual"));
        co_return;
    }
    // If deliverText throws, the enhancement view stays showing and no save dialog opens.
    co_await deliverText(enhanced);
    m_enhancementShowing = false;
    m_enhancementText.reset();
    showSaveModal(enhanced, QStringLiteral("selection"));
}

void CommandPaletteScreenState::handleOpenModelSettings()
{
    // The enhancement text is dropped, so the view does not reappear when settings close.
    m_enhancementShowing = false;
    m_enhancementText.reset();
    m_settingsOpen = true;
    m_settingsOnModel = true;
    rebuild();
}

} // namespace corvane
