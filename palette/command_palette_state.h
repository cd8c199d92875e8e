#pragma once

#include "library/folder.h"
#include "library/prompt.h"
#include "palette/palette_host.h"
#include "palette/ranked_prompts.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>

namespace corvane {

class AppDatabase;
class LibraryProviders;
class PromptRepository;
class SearchProviders;
class TelemetrySink;

// A folder row of the palette: a real folder, or id -1 for the "Uncategorised" pseudo-folder.
struct FolderEntry {
    qint64 id = 0;
    QString name;
    std::optional<qint64> promptCount;

    bool operator==(const FolderEntry &other) const = default;
};

// What the list area shows, derived from the state on every rebuild.
enum class PaletteListKind { loading, error, rows, emptyLibrary, emptyFolder, noResults };

// Which view fills the palette's frame; the first flag that holds wins, in this order.
enum class PaletteView {
    deletePrompt,
    editPrompt,
    newPrompt,
    preview,
    importLibrary,
    exportLibrary,
    settings,
    about,
    enhancement,
    manualInput,
    main,
};

enum class ToastKind { success, error, warning, info };

// The palette screen's state: one object for the life of the process, reached by the shell to
// show the window with a captured selection, open the new-prompt dialog, start an enhancement or
// hand over a tray prompt. It owns no widgets: the screen renders it and forwards input, and asks
// it again after every changed(). UI thread only.
class CommandPaletteScreenState : public QObject {
    Q_OBJECT
public:
    // Hooks the screen fills with its modal dialogs; empty hooks cancel.
    struct FolderPrompts {
        // "Rename folder": the name typed (untrimmed), none on Cancel.
        std::function<QCoro::Task<std::optional<QString>>(QString currentName)> askNewName;
        // Delete "<name>"?: true only on "Delete".
        std::function<QCoro::Task<bool>(QString name)> confirmDelete;
    };

    CommandPaletteScreenState(LibraryProviders &library, SearchProviders &search, TelemetrySink &telemetry,
                              PaletteHost host, QObject *parent = nullptr);
    ~CommandPaletteScreenState() override;

    void setFolderPrompts(FolderPrompts prompts) { m_folderPrompts = std::move(prompts); }
    void setHost(PaletteHost host) { m_host = std::move(host); }

    // ---- Called by the shell and the tray handlers.
    void setSelectedText(std::optional<QString> text);
    void showSaveModal(std::optional<QString> initialContent = std::nullopt,
                       std::optional<QString> enhancedOn = std::nullopt);
    void showEnhancementModal(const QString &text, bool manual = false);
    void showManualEnhanceEntry();
    // The highlighted prompt's whole content (read from the store when its record of the list
    // gave it up); none when no prompt is highlighted or it can no longer be read.
    QCoro::Task<std::optional<QString>> getSelectedPromptContentForEnhancement();
    void handleTrayPromptContent(const QString &content);
    void showFeedbackModalFromTray();
    // The feedback dialog, recorded as opened from `surface` ("tray", "about").
    void showFeedbackModal(const QString &surface);
    void showSettingsModal();
    void showAboutModal();

    // ---- Input forwarded by the screen.
    // The key handler of the search field and the root: true when it took the key.
    bool handleKeyEvent(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);
    // The shortcut table around the screen (keys the handler and the focused view passed on).
    bool handleShortcut(int key, Qt::KeyboardModifiers modifiers);
    void searchTextChanged(const QString &text);
    // The search field's own Enter.
    void searchSubmitted();
    void activateRow(int index);        // a click on a row
    void copyPromptToClipboard(const QString &text);
    // A row's copy button: the prompt's whole content onto the clipboard.
    void copyPromptContent(const Prompt &prompt);
    void closeWindow();                 // the close icon of the search row
    void hideWindowKeepingState();      // the "Esc" "Close" footer hint
    void manualInputEdited(const QString &text);
    void submitManualEnhancement();
    void retryPromptList();

    // ---- Operations the views call back.
    void handleClose();
    void moveSelection(int delta);
    void selectCurrentPrompt();
    void editSelectedPrompt();
    void deleteSelectedPrompt();
    void previewSelectedPrompt();
    void hideSaveModal();
    void hideEditModal();
    void hidePreviewModal();
    void hideDeleteModal();
    void onDeleted();
    void hideImportModal();
    void hideExportModal();
    void hideSettingsModal();
    void hideAboutModal();
    void setEnhancementShowing(bool showing); // the new/edit dialogs' enhancement-view callback
    void previewUse();
    void previewEdit();
    void previewDelete();
    void openImport();
    void openExport();
    void showManualEnhanceInput();
    void hideManualEnhanceInput();
    void hideEnhancementModal();
    void handleEnhancementCloseInManualMode();
    void handleEnhancementAccept(const QString &enhanced);
    void handleSaveEnhancedPrompt(const QString &enhanced);
    void handleEnhancementAcceptAndSave(const QString &enhanced);
    void handleOpenModelSettings();
    void enterFolderBrowse();
    void exitFolderBrowse();
    void openFolder(qint64 id);
    void exitFolder();
    void renameActiveFolder();
    void deleteActiveFolder();

    // ---- What the screen draws.
    int selectedIndex() const { return m_selectedIndex; }
    const std::optional<QString> &selectedText() const { return m_selectedText; }
    bool folderBrowsing() const { return m_folderBrowsing; }
    const QList<FolderEntry> &folderEntries() const { return m_folderEntries; }
    bool showAllFoldersRow() const { return m_showAllFoldersRow; }
    bool manualEntryRequested() const { return m_manualEntryRequested; }
    bool manualInputVisible() const { return m_manualInputVisible; }
    const std::optional<QString> &manualInputError() const { return m_manualInputError; }
    const QString &manualInputText() const { return m_manualInputText; }
    bool enhancementShowing() const { return m_enhancementShowing; }
    const std::optional<QString> &enhancementText() const { return m_enhancementText; }
    bool enhancementManual() const { return m_enhancementManual; }
    int enhancementKey() const { return m_enhancementKey; }
    bool newPromptOpen() const { return m_newPromptOpen; }
    const std::optional<QString> &savePrefillContent() const { return m_savePrefillContent; }
    const std::optional<QString> &saveEnhancedOn() const { return m_saveEnhancedOn; }
    bool editOpen() const { return m_editPrompt.has_value(); }
    const std::optional<Prompt> &editPrompt() const { return m_editPrompt; }
    bool previewOpen() const { return m_previewPrompt.has_value(); }
    const std::optional<Prompt> &previewPrompt() const { return m_previewPrompt; }
    bool deleteOpen() const { return m_deletePrompt.has_value(); }
    const std::optional<Prompt> &deletePrompt() const { return m_deletePrompt; }
    bool importOpen() const { return m_importOpen; }
    bool exportOpen() const { return m_exportOpen; }
    bool settingsOpen() const { return m_settingsOpen; }
    bool settingsOnModel() const { return m_settingsOnModel; }
    bool aboutOpen() const { return m_aboutOpen; }
    bool selectBusy() const { return m_selectBusy; }

    // A leading row is shown: the captured selection, or the manual-enhance entry.
    bool hasLeadingRow() const;
    bool leadingRowIsSelection() const { return m_selectedText.has_value(); }
    int leadingRowCount() const;
    int defaultSelectedIndex() const;
    const RankedPrompts &promptRows() const { return m_promptRows; }
    // Changes whenever the prompt rows may have changed (a new ranking, or browsing folders).
    quint64 promptRowsGeneration() const { return m_promptRowsGeneration; }
    int rowCount() const { return leadingRowCount() + static_cast<int>(m_promptRows.size()); }
    PaletteListKind listKind() const { return m_listKind; }
    QString listErrorText() const;
    // The trimmed query (shown in the no-results title).
    QString trimmedQuery() const;
    QString searchText() const;
    // The active folder and its banner title; the title is none when the id does not resolve.
    std::optional<qint64> activeFolder() const;
    std::optional<QString> activeFolderTitle() const;
    // The folder a prompt row shows as its chip; none when unfiled or the folder is gone.
    std::optional<Folder> folderOf(const Prompt &prompt) const;
    PaletteView currentView() const;
    // Any of the views that takes the keys from the list is open.
    bool blockingDialogOpen() const;
    bool anyViewOpen() const;

    // Reads for the screen and for tests.
    LibraryProviders &library() { return m_library; }
    SearchProviders &search() { return m_search; }
    TelemetrySink &telemetry() { return m_telemetry; }

signals:
    // Something the screen draws changed: rebuild.
    void changed();
    // After the next frame: give the focus to the search field (through the root).
    void focusSearchRequested();
    // The window was shown: the search field takes the keyboard with the last query selected, so
    // typing starts a new search while Enter still picks from the last one.
    void searchOfferedAfterShow();
    void focusManualInputRequested();
    void scrollToSelectedRequested();
    // The search field must show this text (opening a folder clears it).
    void searchTextReset(const QString &text);
    // The manual input must show this text with the caret at its end.
    void manualInputTextReset(const QString &text);
    void toastRequested(corvane::ToastKind kind, const QString &text, int visibleMs);
    void feedbackRequested(const QString &surface);

private:
    void rebuild();
    void refocusAfterFrame();
    void focusManualAfterFrame();
    void resetAllManualEnhanceState();
    bool hasAllFoldersEntry() const;
    std::optional<Prompt> getSelectedPrompt() const;
    void enhanceSelectedText();
    void enhanceFromCurrentSelection();
    QCoro::Task<void> selectPrompt(Prompt prompt);
    bool pastesIntoApps() const;
    // Into the application that was in front; where that cannot be done, onto the clipboard with
    // a toast that says so.
    QCoro::Task<void> deliverText(QString text);
    QCoro::Task<void> acceptEnhancement(QString enhanced);
    QCoro::Task<void> acceptAndSaveEnhancement(QString enhanced);
    QCoro::Task<void> insertTrayPrompt(QString content);
    QCoro::Task<void> renameFolderFlow(qint64 id, QString currentName);
    QCoro::Task<void> deleteFolderFlow(qint64 id, QString name);
    QCoro::Task<void> hideWindow();
    void openEditFor(const Prompt &prompt);
    // The whole prompt: at once when the record holds its content, otherwise once the store has
    // answered; a prompt that can no longer be read shows why in a toast and gives nothing.
    QCoro::Task<std::optional<Prompt>> wholePrompt(Prompt prompt);
    // `then` with the whole prompt, when there is one.
    QCoro::Task<void> withWholePrompt(Prompt prompt, std::function<void(const Prompt &)> then);
    QCoro::Task<void> copyWholePrompt(Prompt prompt);
    QCoro::Task<void> enhanceHighlightedPrompt();
    void clearInlineEnhancement();
    void openDeleteFor(const Prompt &prompt);
    void toast(ToastKind kind, const QString &text, int visibleMs = 2000);

    LibraryProviders &m_library;
    SearchProviders &m_search;
    TelemetrySink &m_telemetry;
    PaletteHost m_host;
    FolderPrompts m_folderPrompts;

    int m_selectedIndex = 0;
    std::optional<QString> m_selectedText;
    bool m_folderBrowsing = false;
    QList<FolderEntry> m_folderEntries;
    bool m_showAllFoldersRow = false;
    bool m_manualEntryRequested = false;
    bool m_manualInputVisible = false;
    std::optional<QString> m_manualInputError;
    QString m_manualInputText;
    bool m_enhancementShowing = false;
    std::optional<QString> m_enhancementText;
    bool m_enhancementManual = false;
    int m_enhancementKey = 0;
    bool m_newPromptOpen = false;
    std::optional<QString> m_savePrefillContent;
    std::optional<QString> m_saveEnhancedOn;
    std::optional<Prompt> m_editPrompt;
    std::optional<Prompt> m_previewPrompt;
    std::optional<Prompt> m_deletePrompt;
    bool m_importOpen = false;
    bool m_exportOpen = false;
    bool m_settingsOpen = false;
    bool m_settingsOnModel = false;
    bool m_aboutOpen = false;
    bool m_selectBusy = false;
    QTimer m_selectBusyTimer;

    RankedPrompts m_promptRows;
    quint64 m_promptRowsGeneration = 0;
    bool m_promptRowsBrowsing = false;
    PaletteListKind m_listKind = PaletteListKind::loading;
    bool m_rebuildQueued = false;
};

} // namespace corvane
