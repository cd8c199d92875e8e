/*
 * The palette's state logic: the constructor links each library and search provider's change
 * signal to rebuild(), which recomputes the folder rows, the prompt rows and the list kind and
 * then emits changed() so the screen redraws. Row indices follow one fixed order: an optional
 * leading row (the captured selection or the manual-enhance entry), an optional all-folders row,
 * the folder entries, and then the ranked prompts. selectCurrentPrompt() and activateRow() decode
 * an index against that same order. Before a prompt is counted, pasted or copied, its whole
 * content is fetched from the repository.
 */
#include "palette/command_palette_state.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "core/telemetry.h"
#include "library/library_providers.h"
#include "palette/command_palette_state_internal.h"
#include "palette/search_providers.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane {

using namespace palette_state;

CommandPaletteScreenState::CommandPaletteScreenState(LibraryProviders &library, SearchProviders &search,
                                                     TelemetrySink &telemetry, PaletteHost host, QObject *parent)
    : QObject(parent), m_library(library), m_search(search), m_telemetry(telemetry), m_host(std::move(host))
{
    // Only this timer clears m_selectBusy, so a second Enter inside selectDebounceMs is ignored; a
    // precise timer keeps that window at the length asked for.
    m_selectBusyTimer.setSingleShot(true);
    m_selectBusyTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_selectBusyTimer, &QTimer::timeout, this, [this] { m_selectBusy = false; });

    const auto watch = [this](Observable &value) { connect(&value, &Observable::changed, this, [this] { rebuild(); }); };
    // A new ranking replaces the prompt rows, so this provider also bumps the generation the
    // screen compares to reload its model; the other providers below only rebuild.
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
    // Run once here so the rows and the list kind exist before the screen first reads them.
    rebuild();
}

CommandPaletteScreenState::~CommandPaletteScreenState() = default;

// ---------------------------------------------------------------------------------------------
// Derived values and the row model

bool CommandPaletteScreenState::hasLeadingRow() const
{
    // The manual-entry row stands only until its input opens; once the input view is visible the
    // row is dropped.
    return m_selectedText.has_value() || (m_manualEntryRequested && !m_manualInputVisible);
}

int CommandPaletteScreenState::leadingRowCount() const
{
    // For example, a captured selection, the all-folders row and 3 folder search results give 1 +
    // 1 + 3 = 4 + 1 = 5, so the first prompt sits at index 5.
    return (hasLeadingRow() ? 1 : 0) + (m_showAllFoldersRow ? 1 : 0) + static_cast<int>(m_folderEntries.size());
}

bool CommandPaletteScreenState::hasAllFoldersEntry() const
{
    // Offered only at the unfiltered top level: not while browsing, searching or inside a folder,
    // and only once folders have loaded and there is at least one.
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
    // With no leading row, the all-folders row holds index 0, so the default highlight starts on
    // the row after it, at index 1.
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
    // The uncategorised pseudo-folder has no record in the folder list, so its title comes from
    // uncategorisedName().
    if (*id == uncategorisedId)
        return uncategorisedName();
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
    // A linear scan; a folder id that no longer appears in the loaded list gives none, as does a
    // list that has not loaded yet.
    for (const Folder &folder : folders.value()) {
        if (folder.id() == *prompt.folderId())
            return folder;
    }
    return std::nullopt;
}

QString CommandPaletteScreenState::listErrorText() const
{
    const auto &filtered = m_search.filteredPromptsProvider();
    // An empty string when the filtered list has no error.
    return filtered.hasError() ? describeError(filtered.error()) : QString();
}

bool CommandPaletteScreenState::blockingDialogOpen() const
{
    // Import and export too: Enter there belongs to the view, never to the hidden list (it would
    // paste the highlighted prompt into the application behind).
    return m_newPromptOpen || editOpen() || deleteOpen() || m_importOpen || m_exportOpen || m_settingsOpen
        || m_aboutOpen || m_enhancementShowing || m_manualInputVisible;
}

bool CommandPaletteScreenState::anyViewOpen() const
{
    // This matches blockingDialogOpen() except that it also counts the preview, which does not
    // take the keys from the list.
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
    // The enhancement view wins only when there is text to show; with the flag set but no text,
    // the choice falls through to manual input or the main view.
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
    // Providers that have not loaded yet count as an empty list and empty counts, so a rebuild can
    // run before the first load.
    const QList<Folder> folderList = folders.hasValue() ? folders.value() : QList<Folder>{};
    const auto &countsValue = m_library.folderCountsProvider();
    const QHash<qint64, qint64> counts = countsValue.hasValue() ? countsValue.value() : QHash<qint64, qint64>{};
    const auto countOf = [&counts](qint64 id) -> std::optional<qint64> {
        const auto it = counts.constFind(id);
        return it == counts.constEnd() ? std::nullopt : std::optional<qint64>(*it);
    };

    QList<FolderEntry> entries;
    bool allFolders = false;
    // A leading row or an active folder hides every folder row.
    if (!hasLeadingRow() && !activeFolder()) {
        // A query lists the matching folders. Browsing with no query lists every folder plus the
        // uncategorised entry, which has no count. Otherwise, at the top level with folders, only
        // the all-folders row shows.
        if (!q.isEmpty()) {
            for (const Folder &folder : m_search.folderSearchResultsProvider().get())
                entries.append({folder.id(), folder.name(), countOf(folder.id())});
        } else if (m_folderBrowsing && !folderList.isEmpty()) {
            for (const Folder &folder : folderList)
                entries.append({folder.id(), folder.name(), countOf(folder.id())});
            entries.append({uncategorisedId, uncategorisedName(), std::nullopt});
        } else if (!m_folderBrowsing && !folderList.isEmpty()) {
            allFolders = true;
        }
    }
    m_folderEntries = entries;
    m_showAllFoldersRow = allFolders;

    const auto &filtered = m_search.filteredPromptsProvider();
    // Loading and error both clear the prompt rows, so rowCount() falls back to the leading and
    // folder rows.
    if (filtered.isLoading()) {
        m_listKind = PaletteListKind::loading;
        m_promptRows = {};
    } else if (filtered.hasError()) {
        m_listKind = PaletteListKind::error;
        m_promptRows = {};
    } else {
        // Entering or leaving folder browsing swaps the prompts for nothing, so it bumps the
        // generation just as a new ranking does; m_promptRowsBrowsing remembers the mode the rows
        // were last built for.
        if (m_folderBrowsing != m_promptRowsBrowsing) {
            m_promptRowsBrowsing = m_folderBrowsing;
            ++m_promptRowsGeneration;
        }
        m_promptRows = m_folderBrowsing ? RankedPrompts{} : filtered.value();
        const int total = rowCount();
        // The total includes leading and folder rows, so a shown selection row keeps the kind at
        // rows. With none, an empty library gives emptyLibrary; otherwise an empty query gives
        // emptyFolder and a query gives noResults.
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
            // Clamps after the list shrinks. For example, index 7 with 8 rows becomes index 3 when
            // only 4 rows remain. An empty list leaves the index unchanged.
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
    // The position among the prompt rows; it is negative while the highlight is on a leading,
    // all-folders or folder row.
    const qsizetype k = m_selectedIndex - leadingRowCount();
    if (k < 0 || k >= m_promptRows.size())
        return std::nullopt;
    return m_promptRows.at(k);
}

void CommandPaletteScreenState::retryPromptList()
{
    // Invalidating makes the provider emit changed, and the constructor's handler then rebuilds
    // the list.
    m_search.invalidateFilteredPrompts();
}

// ---------------------------------------------------------------------------------------------
// Focus and small helpers

void CommandPaletteScreenState::refocusAfterFrame()
{
    // A zero-delay timer fires after the current event has been handled, so the focus request
    // reaches the screen once it has redrawn.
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
    // Without a hook, hiding does nothing.
    if (m_host.hideWindow)
        co_await m_host.hideWindow();
}

// ---------------------------------------------------------------------------------------------
// The captured selection

void CommandPaletteScreenState::setSelectedText(std::optional<QString> text)
{
    // A selection that is only whitespace counts as no selection.
    m_selectedText = (text && !isBlank(*text)) ? text : std::nullopt;
    // The first rebuild updates the leading and folder rows that defaultSelectedIndex() reads; the
    // second clamps the new index and emits changed() with it.
    rebuild();
    m_selectedIndex = defaultSelectedIndex();
    rebuild();
    // Deferred so the search field takes the keyboard after the window has been shown.
    QTimer::singleShot(0, this, [this] { emit searchOfferedAfterShow(); });
}

// ---------------------------------------------------------------------------------------------
// Choosing

void CommandPaletteScreenState::selectCurrentPrompt()
{
    // Repeated Enters during the debounce window are dropped before any action starts.
    if (m_selectBusy)
        return;
    m_selectBusy = true;
    m_selectBusyTimer.start(selectDebounceMs);

    // When a selection exists, row 0 is the selection and enhances it.
    if (m_selectedText && m_selectedIndex == 0) {
        enhanceSelectedText();
        return;
    }
    if (m_manualEntryRequested && !m_manualInputVisible && !m_selectedText && m_selectedIndex == 0) {
        showManualEnhanceInput();
        return;
    }
    // Example: with a leading row and the all-folders row, index 1 enters browsing, index 2 opens
    // folder entry 0, and prompts start after the folder entries.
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
    // Any index past the folder rows is a prompt; getSelectedPrompt() gives none while browsing or
    // when the list has no value, and then nothing happens.
    if (const auto prompt = getSelectedPrompt())
        startDetached(selectPrompt(*prompt));
}

void CommandPaletteScreenState::activateRow(int index)
{
    // Clicks outside the rows are ignored.
    if (index < 0 || index >= rowCount())
        return;
    const int lead = hasLeadingRow() ? 1 : 0;
    // Unlike Enter, a click on the leading row chooses between enhancing and manual input by
    // whether a selection exists.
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
    // A click on a prompt row moves the highlight there and opens the preview instead of pasting.
    m_selectedIndex = index;
    emit changed();
    previewSelectedPrompt();
}

bool CommandPaletteScreenState::pastesIntoApps() const
{
    // An unset hook means pasting into other applications is taken as possible.
    return !m_host.pastesIntoApps || m_host.pastesIntoApps();
}

QCoro::Task<void> CommandPaletteScreenState::deliverText(QString text)
{
    // Where pasting is not possible, the text goes onto the clipboard and a toast says to paste it
    // by hand.
    if (!pastesIntoApps()) {
        QGuiApplication::clipboard()->setText(text);
        toast(ToastKind::info, pasteYourselfText(), copiedToastMs);
        co_return;
    }
    if (m_host.insertText)
        co_await m_host.insertText(text);
}

QCoro::Task<void> CommandPaletteScreenState::selectPrompt(Prompt prompt)
{
    // Where nothing can be pasted into other applications there is no permission to ask for.
    const bool granted = !pastesIntoApps() || !m_host.checkAccessibility || co_await m_host.checkAccessibility();
    // A denied check asks for the permission and stops before usage is counted or anything is
    // pasted.
    if (!granted) {
        if (m_host.requestAccessibility)
            co_await m_host.requestAccessibility();
        toast(ToastKind::info, QStringLiteral("Please grant accessibility permission in System Preferences"));
        co_return;
    }
    // The list's record may hold only the start of a long content: the store has the whole.
    const std::optional<Prompt> whole = co_await wholePrompt(std::move(prompt));
    // wholePrompt() has already shown why the prompt could not be read.
    if (!whole)
        co_return;
    // Usage and telemetry are recorded before delivery, and the window hides only after the text
    // has been delivered.
    co_await m_library.promptRepositoryProvider().incrementUsage(whole->id());
    m_search.searchTelemetryProvider().promptPicked();
    m_telemetry.track(QStringLiteral("prompt_copied"));
    co_await deliverText(whole->content());
    co_await hideWindow();
}

QCoro::Task<std::optional<Prompt>> CommandPaletteScreenState::wholePrompt(Prompt prompt)
{
    Result<Prompt> whole = co_await m_library.promptRepositoryProvider().withContent(std::move(prompt));
    if (whole.isFailure()) {
        // The user-facing message is preferred; when there is none, the raw error message is
        // shown.
        toast(ToastKind::error, whole.error().userMessage().value_or(whole.error().message()));
        co_return std::nullopt;
    }
    co_return std::optional<Prompt>(whole.value());
}

QCoro::Task<void> CommandPaletteScreenState::withWholePrompt(Prompt prompt, std::function<void(const Prompt &)> then)
{
    if (const std::optional<Prompt> whole = co_await wholePrompt(std::move(prompt)))
        then(*whole);
}

void CommandPaletteScreenState::copyPromptContent(const Prompt &prompt)
{
    startDetached(copyWholePrompt(prompt));
}

QCoro::Task<void> CommandPaletteScreenState::copyWholePrompt(Prompt prompt)
{
    // The clipboard gets the whole content, not the possibly shortened content of the list record.
    co_await withWholePrompt(std::move(prompt), [this](const Prompt &whole) { copyPromptToClipboard(whole.content()); });
}

void CommandPaletteScreenState::copyPromptToClipboard(const QString &text)
{
    // Blank content is neither copied nor announced.
    if (isBlank(text))
        return;
    QGuiApplication::clipboard()->setText(text);
    toast(ToastKind::info, QStringLiteral("Prompt is available on the clipboard"), copiedToastMs);
}

void CommandPaletteScreenState::closeWindow()
{
    // Closing discards the manual-enhance state and rebuilds so the next show starts clean;
    // hideWindowKeepingState() leaves the state as it is.
    resetAllManualEnhanceState();
    rebuild();
    startDetached(hideWindow());
}

void CommandPaletteScreenState::hideWindowKeepingState()
{
    startDetached(hideWindow());
}

} // namespace corvane
