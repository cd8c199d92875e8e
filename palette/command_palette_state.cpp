#include "palette/command_palette_state.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "core/telemetry.h"
#include "library/library_providers.h"
#include "palette/search_providers.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace corvane {

namespace {
constexpr int selectDebounceMs = 300;
constexpr int copiedToastMs = 5000;
constexpr qint64 uncategorisedId = -1;

const QString uncategorisedName = QStringLiteral("Uncategorised");

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Ctrl and Meta are one modifier for the palette's shortcuts.
bool hasCommand(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

CommandPaletteScreenState::CommandPaletteScreenState(LibraryProviders &library, SearchProviders &search,
                                                     TelemetrySink &telemetry, PaletteHost host, QObject *parent)
    : QObject(parent), m_library(library), m_search(search), m_telemetry(telemetry), m_host(std::move(host))
{
    m_selectBusyTimer.setSingleShot(true);
    m_selectBusyTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_selectBusyTimer, &QTimer::timeout, this, [this] { m_selectBusy = false; });

    const auto watch = [this](Observable &value) { connect(&value, &Observable::changed, this, [this] { rebuild(); }); };
    connect(&m_search.filteredPromptsProvider(), &Observable::changed, this, [this] {
        ++m_promptRowsGeneration;
        rebuild();
    });
    watch(m_search.folderSearchResultsProvider());
    watch(m_search.searchQueryProvider());
    watch(m_library.promptsProvider());
    watch(m_library.foldersProvider());
    watch(m_library.folderCountsProvider());
    watch(m_library.activeFolderProvider());
    rebuild();
}

CommandPaletteScreenState::~CommandPaletteScreenState() = default;

// ---------------------------------------------------------------------------------------------
// Derived values and the row model

bool CommandPaletteScreenState::hasLeadingRow() const
{
    return m_selectedText.has_value() || (m_manualEntryRequested && !m_manualInputVisible);
}

int CommandPaletteScreenState::leadingRowCount() const
{
    return (hasLeadingRow() ? 1 : 0) + (m_showAllFoldersRow ? 1 : 0) + static_cast<int>(m_folderEntries.size());
}

bool CommandPaletteScreenState::hasAllFoldersEntry() const
{
    if (m_folderBrowsing || !trimmedQuery().isEmpty() || activeFolder().has_value())
        return false;
    const auto &folders = m_library.foldersProvider();
    return folders.hasValue() && !folders.value().isEmpty();
}

int CommandPaletteScreenState::defaultSelectedIndex() const
{
    if (m_selectedText)
        return 0;
    if (m_manualEntryRequested && !m_manualInputVisible)
        return 0;
    return hasAllFoldersEntry() ? 1 : 0;
}

QString CommandPaletteScreenState::searchText() const
{
    return m_search.searchQueryProvider().get();
}

QString CommandPaletteScreenState::trimmedQuery() const
{
    return searchText().trimmed();
}

std::optional<qint64> CommandPaletteScreenState::activeFolder() const
{
    return m_library.activeFolderProvider().get();
}

std::optional<QString> CommandPaletteScreenState::activeFolderTitle() const
{
    const auto id = activeFolder();
    if (!id)
        return std::nullopt;
    if (*id == uncategorisedId)
        return uncategorisedName;
    const auto &folders = m_library.foldersProvider();
    if (!folders.hasValue())
        return std::nullopt;
    for (const Folder &folder : folders.value()) {
        if (folder.id() == *id)
            return folder.name();
    }
    return std::nullopt;
}

std::optional<Folder> CommandPaletteScreenState::folderOf(const Prompt &prompt) const
{
    if (!prompt.folderId())
        return std::nullopt;
    const auto &folders = m_library.foldersProvider();
    if (!folders.hasValue())
        return std::nullopt;
    for (const Folder &folder : folders.value()) {
        if (folder.id() == *prompt.folderId())
            return folder;
    }
    return std::nullopt;
}

QString CommandPaletteScreenState::listErrorText() const
{
    const auto &filtered = m_search.filteredPromptsProvider();
    return filtered.hasError() ? describeError(filtered.error()) : QString();
}

bool CommandPaletteScreenState::blockingDialogOpen() const
{
    return m_newPromptOpen || editOpen() || deleteOpen() || m_settingsOpen || m_aboutOpen || m_enhancementShowing
        || m_manualInputVisible;
}

bool CommandPaletteScreenState::anyViewOpen() const
{
    return m_newPromptOpen || editOpen() || deleteOpen() || previewOpen() || m_importOpen || m_exportOpen
        || m_settingsOpen || m_aboutOpen || m_enhancementShowing || m_manualInputVisible;
}

PaletteView CommandPaletteScreenState::currentView() const
{
    if (m_deletePrompt)
        return PaletteView::deletePrompt;
    if (m_editPrompt)
        return PaletteView::editPrompt;
    if (m_newPromptOpen)
        return PaletteView::newPrompt;
    if (m_previewPrompt)
        return PaletteView::preview;
    if (m_importOpen)
        return PaletteView::importLibrary;
    if (m_exportOpen)
        return PaletteView::exportLibrary;
    if (m_settingsOpen)
        return PaletteView::settings;
    if (m_aboutOpen)
        return PaletteView::about;
    if (m_enhancementShowing && m_enhancementText)
        return PaletteView::enhancement;
    if (m_manualInputVisible)
        return PaletteView::manualInput;
    return PaletteView::main;
}

void CommandPaletteScreenState::rebuild()
{
    const QString q = trimmedQuery();
    const auto &folders = m_library.foldersProvider();
    const QList<Folder> folderList = folders.hasValue() ? folders.value() : QList<Folder>{};
    const auto &countsValue = m_library.folderCountsProvider();
    const QHash<qint64, qint64> counts = countsValue.hasValue() ? countsValue.value() : QHash<qint64, qint64>{};
    const auto countOf = [&counts](qint64 id) -> std::optional<qint64> {
        const auto it = counts.constFind(id);
        return it == counts.constEnd() ? std::nullopt : std::optional<qint64>(*it);
    };

    QList<FolderEntry> entries;
    bool allFolders = false;
    if (!hasLeadingRow() && !activeFolder()) {
        if (!q.isEmpty()) {
            for (const Folder &folder : m_search.folderSearchResultsProvider().get())
                entries.append({folder.id(), folder.name(), countOf(folder.id())});
        } else if (m_folderBrowsing && !folderList.isEmpty()) {
            for (const Folder &folder : folderList)
                entries.append({folder.id(), folder.name(), countOf(folder.id())});
            entries.append({uncategorisedId, uncategorisedName, std::nullopt});
        } else if (!m_folderBrowsing && !folderList.isEmpty()) {
            allFolders = true;
        }
    }
    m_folderEntries = entries;
    m_showAllFoldersRow = allFolders;

    const auto &filtered = m_search.filteredPromptsProvider();
    if (filtered.isLoading()) {
        m_listKind = PaletteListKind::loading;
        m_promptRows = {};
    } else if (filtered.hasError()) {
        m_listKind = PaletteListKind::error;
        m_promptRows = {};
    } else {
        if (m_folderBrowsing != m_promptRowsBrowsing) {
            m_promptRowsBrowsing = m_folderBrowsing;
            ++m_promptRowsGeneration;
        }
        m_promptRows = m_folderBrowsing ? RankedPrompts{} : filtered.value();
        const int total = rowCount();
        if (total == 0) {
            const auto &all = m_library.promptsProvider();
            if (all.hasValue() && all.value().isEmpty())
                m_listKind = PaletteListKind::emptyLibrary;
            else if (q.isEmpty())
                m_listKind = PaletteListKind::emptyFolder;
            else
                m_listKind = PaletteListKind::noResults;
        } else {
            m_listKind = PaletteListKind::rows;
            if (m_selectedIndex >= total)
                m_selectedIndex = total - 1;
        }
    }
    emit changed();
}

std::optional<Prompt> CommandPaletteScreenState::getSelectedPrompt() const
{
    const auto &filtered = m_search.filteredPromptsProvider();
    if (!filtered.hasValue() || m_folderBrowsing)
        return std::nullopt;
    const qsizetype k = m_selectedIndex - leadingRowCount();
    if (k < 0 || k >= m_promptRows.size())
        return std::nullopt;
    return m_promptRows.at(k);
}

// ---------------------------------------------------------------------------------------------
// Focus and small helpers

void CommandPaletteScreenState::refocusAfterFrame()
{
    QTimer::singleShot(0, this, [this] { emit focusSearchRequested(); });
}

void CommandPaletteScreenState::focusManualAfterFrame()
{
    QTimer::singleShot(0, this, [this] { emit focusManualInputRequested(); });
}

void CommandPaletteScreenState::toast(ToastKind kind, const QString &text, int visibleMs)
{
    emit toastRequested(kind, text, visibleMs);
}

QCoro::Task<void> CommandPaletteScreenState::hideWindow()
{
    if (m_host.hideWindow)
        co_await m_host.hideWindow();
}

// ---------------------------------------------------------------------------------------------
// Operations the shell calls

void CommandPaletteScreenState::setSelectedText(std::optional<QString> text)
{
    m_selectedText = (text && !isBlank(*text)) ? text : std::nullopt;
    rebuild();
    m_selectedIndex = defaultSelectedIndex();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::showSaveModal(std::optional<QString> initialContent, std::optional<QString> enhancedOn)
{
    m_savePrefillContent = std::move(initialContent);
    m_saveEnhancedOn = std::move(enhancedOn);
    m_newPromptOpen = true;
    rebuild();
}

void CommandPaletteScreenState::showEnhancementModal(const QString &text, bool manual)
{
    if (!m_enhancementShowing || text != m_enhancementText)
        ++m_enhancementKey;
    m_enhancementText = text;
    m_enhancementShowing = true;
    m_enhancementManual = manual;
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
    m_selectedIndex = 0;
    if (!m_manualInputVisible)
        m_manualInputError.reset();
    rebuild();
    if (m_manualInputVisible)
        focusManualAfterFrame();
    else
        refocusAfterFrame();
}

std::optional<QString> CommandPaletteScreenState::getSelectedPromptContentForEnhancement() const
{
    if (anyViewOpen())
        return std::nullopt;
    if (m_selectedText && m_selectedIndex == 0)
        return m_selectedText;
    if (m_manualEntryRequested && !m_selectedText && m_selectedIndex == 0)
        return std::nullopt;
    const auto prompt = getSelectedPrompt();
    if (!prompt)
        return std::nullopt;
    return prompt->content();
}

void CommandPaletteScreenState::handleTrayPromptContent(const QString &content)
{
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

QCoro::Task<void> CommandPaletteScreenState::insertTrayPrompt(QString content)
{
    try {
        if (m_host.insertText)
            co_await m_host.insertText(content);
    } catch (...) {
        logLine(QStringLiteral("Failed to insert tray prompt into previous app: ")
                + describeError(std::current_exception()));
    }
}

void CommandPaletteScreenState::showFeedbackModalFromTray()
{
    emit feedbackRequested(QStringLiteral("tray"));
}

void CommandPaletteScreenState::showSettingsModal()
{
    m_settingsOpen = true;
    m_settingsOnModel = false;
    rebuild();
}

void CommandPaletteScreenState::showAboutModal()
{
    m_aboutOpen = true;
    rebuild();
}

// ---------------------------------------------------------------------------------------------
// Keys

bool CommandPaletteScreenState::handleKeyEvent(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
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
    if (!(m_newPromptOpen || editOpen() || deleteOpen() || m_enhancementShowing || m_manualInputVisible))
        selectCurrentPrompt();
    emit focusSearchRequested();
}

void CommandPaletteScreenState::moveSelection(int delta)
{
    const auto &filtered = m_search.filteredPromptsProvider();
    if (!filtered.hasValue())
        return;
    const int total = leadingRowCount() + (m_folderBrowsing ? 0 : static_cast<int>(filtered.value().size()));
    if (total == 0)
        return;
    m_selectedIndex = std::clamp(m_selectedIndex + delta, 0, total - 1);
    emit changed();
    emit scrollToSelectedRequested();
}

// ---------------------------------------------------------------------------------------------
// Choosing

void CommandPaletteScreenState::selectCurrentPrompt()
{
    if (m_selectBusy)
        return;
    m_selectBusy = true;
    m_selectBusyTimer.start(selectDebounceMs);

    if (m_selectedText && m_selectedIndex == 0) {
        enhanceSelectedText();
        return;
    }
    if (m_manualEntryRequested && !m_manualInputVisible && !m_selectedText && m_selectedIndex == 0) {
        showManualEnhanceInput();
        return;
    }
    const int lead = hasLeadingRow() ? 1 : 0;
    if (m_showAllFoldersRow && m_selectedIndex == lead) {
        enterFolderBrowse();
        return;
    }
    const qsizetype f = m_selectedIndex - lead - (m_showAllFoldersRow ? 1 : 0);
    if (f >= 0 && f < m_folderEntries.size()) {
        openFolder(m_folderEntries.at(f).id);
        return;
    }
    if (const auto prompt = getSelectedPrompt())
        startDetached(selectPrompt(*prompt));
}

void CommandPaletteScreenState::activateRow(int index)
{
    if (index < 0 || index >= rowCount())
        return;
    const int lead = hasLeadingRow() ? 1 : 0;
    if (lead && index == 0) {
        if (m_selectedText)
            enhanceSelectedText();
        else
            showManualEnhanceInput();
        return;
    }
    if (m_showAllFoldersRow && index == lead) {
        enterFolderBrowse();
        return;
    }
    const qsizetype f = index - lead - (m_showAllFoldersRow ? 1 : 0);
    if (f >= 0 && f < m_folderEntries.size()) {
        openFolder(m_folderEntries.at(f).id);
        return;
    }
    m_selectedIndex = index;
    emit changed();
    previewSelectedPrompt();
}

QCoro::Task<void> CommandPaletteScreenState::selectPrompt(Prompt prompt)
{
    const bool granted = m_host.checkAccessibility ? co_await m_host.checkAccessibility() : true;
    if (!granted) {
        if (m_host.requestAccessibility)
            co_await m_host.requestAccessibility();
        toast(ToastKind::info, QStringLiteral("Please grant accessibility permission in System Preferences"));
        co_return;
    }
    co_await m_library.promptRepositoryProvider().incrementUsage(prompt.id());
    m_search.searchTelemetryProvider().promptPicked();
    m_telemetry.track(QStringLiteral("prompt_copied"));
    if (m_host.insertText)
        co_await m_host.insertText(prompt.content());
    co_await hideWindow();
}

void CommandPaletteScreenState::copyPromptToClipboard(const QString &text)
{
    if (isBlank(text))
        return;
    QGuiApplication::clipboard()->setText(text);
    toast(ToastKind::info, QStringLiteral("Prompt is available on the clipboard"), copiedToastMs);
}

void CommandPaletteScreenState::closeWindow()
{
    resetAllManualEnhanceState();
    rebuild();
    startDetached(hideWindow());
}

void CommandPaletteScreenState::hideWindowKeepingState()
{
    startDetached(hideWindow());
}

// ---------------------------------------------------------------------------------------------
// Closing and the dialogs

void CommandPaletteScreenState::handleClose()
{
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

void CommandPaletteScreenState::hideSaveModal()
{
    m_newPromptOpen = false;
    m_savePrefillContent.reset();
    m_saveEnhancedOn.reset();
    m_selectedText.reset();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::hideEditModal()
{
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
    if (const auto prompt = getSelectedPrompt())
        openEditFor(*prompt);
}

void CommandPaletteScreenState::deleteSelectedPrompt()
{
    if (m_newPromptOpen || editOpen() || deleteOpen())
        return;
    if (const auto prompt = getSelectedPrompt())
        openDeleteFor(*prompt);
}

void CommandPaletteScreenState::previewSelectedPrompt()
{
    if (m_newPromptOpen || editOpen() || deleteOpen() || previewOpen() || m_importOpen || m_exportOpen
        || m_settingsOpen || m_aboutOpen)
        return;
    if (const auto prompt = getSelectedPrompt()) {
        m_previewPrompt = *prompt;
        rebuild();
    }
}

void CommandPaletteScreenState::previewUse()
{
    if (m_previewPrompt)
        startDetached(selectPrompt(*m_previewPrompt));
}

void CommandPaletteScreenState::previewEdit()
{
    if (!m_previewPrompt)
        return;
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
    QTimer::singleShot(0, this, [this, prompt] { openDeleteFor(prompt); });
}

// ---------------------------------------------------------------------------------------------
// Enhancement entry points

void CommandPaletteScreenState::enhanceSelectedText()
{
    if (m_selectedText)
        showEnhancementModal(*m_selectedText);
}

void CommandPaletteScreenState::enhanceFromCurrentSelection()
{
    const auto content = getSelectedPromptContentForEnhancement();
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
    if (m_manualInputError) {
        m_manualInputError.reset();
        rebuild();
    }
}

void CommandPaletteScreenState::submitManualEnhancement()
{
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
    if (m_host.insertText)
        co_await m_host.insertText(enhanced);
    co_await hideWindow();
}

void CommandPaletteScreenState::handleSaveEnhancedPrompt(const QString &enhanced)
{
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
    if (m_host.insertText)
        co_await m_host.insertText(enhanced);
    m_enhancementShowing = false;
    m_enhancementText.reset();
    showSaveModal(enhanced, QStringLiteral("selection"));
}

void CommandPaletteScreenState::handleOpenModelSettings()
{
    m_enhancementShowing = false;
    m_enhancementText.reset();
    m_settingsOpen = true;
    m_settingsOnModel = true;
    rebuild();
}

// ---------------------------------------------------------------------------------------------
// Folders

void CommandPaletteScreenState::enterFolderBrowse()
{
    m_folderBrowsing = true;
    m_selectedIndex = 0;
    rebuild();
}

void CommandPaletteScreenState::exitFolderBrowse()
{
    m_folderBrowsing = false;
    rebuild();
    m_selectedIndex = defaultSelectedIndex();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::openFolder(qint64 id)
{
    m_search.searchTelemetryProvider().folderOpened();
    m_library.activeFolderProvider().set(id);
    emit searchTextReset(QString());
    m_search.searchQueryProvider().set(QString());
    m_folderBrowsing = false;
    m_selectedIndex = 0;
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::exitFolder()
{
    m_library.activeFolderProvider().set(std::nullopt);
    m_folderBrowsing = false;
    rebuild();
    m_selectedIndex = defaultSelectedIndex();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::renameActiveFolder()
{
    const auto id = activeFolder();
    const auto name = activeFolderTitle();
    if (!id || *id == uncategorisedId || !name)
        return;
    startDetached(renameFolderFlow(*id, *name));
}

QCoro::Task<void> CommandPaletteScreenState::renameFolderFlow(qint64 id, QString currentName)
{
    if (!m_folderPrompts.askNewName)
        co_return;
    const auto answer = co_await m_folderPrompts.askNewName(currentName);
    if (!answer)
        co_return;
    const QString newName = answer->trimmed();
    if (newName.isEmpty() || newName == currentName)
        co_return;
    co_await m_library.databaseProvider().renameFolder(id, newName);
    toast(ToastKind::success, QStringLiteral("Folder renamed"));
}

void CommandPaletteScreenState::deleteActiveFolder()
{
    const auto id = activeFolder();
    const auto name = activeFolderTitle();
    if (!id || *id == uncategorisedId || !name)
        return;
    startDetached(deleteFolderFlow(*id, *name));
}

QCoro::Task<void> CommandPaletteScreenState::deleteFolderFlow(qint64 id, QString name)
{
    if (!m_folderPrompts.confirmDelete || !co_await m_folderPrompts.confirmDelete(name))
        co_return;
    co_await m_library.databaseProvider().deleteFolder(id);
    exitFolder();
    toast(ToastKind::success, QStringLiteral("Folder deleted"));
}

void CommandPaletteScreenState::retryPromptList()
{
    m_search.invalidateFilteredPrompts();
}

} // namespace corvane
