#pragma once

#include "dialogs/enhanced_baseline.h"
#include "dialogs/enhancement_view.h"
#include "dialogs/prompt_dialog_services.h"
#include "library/app_database.h"
#include "inference/cancellation_token.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QStackedLayout;
class QVBoxLayout;

namespace corvane {

class ActionButton;
class EnhanceButton;
class FolderSelector;
class GenerateTitleButton;

// What the palette gives both prompt dialogs.
struct PromptDialogCallbacks {
    // Hides the dialog; it is called after a successful save too.
    std::function<void()> onClose;
    // True when the dialog switches to its enhancement view, false when it leaves it (the palette
    // adapts its frame).
    std::function<void(bool showing)> onEnhancementViewChanged;
};

// The shared body of the new and edit prompt dialogs: the header with a close icon, the title
// field with the Generate-title button, the prompt field with Copy Prompt and Enhance, the folder
// field and the save button. Escape closes and Ctrl+Enter / Meta+Enter saves from any field;
// while the enhancement view is shown the dialog handles no keys. Results of title requests and
// saves that arrive after the dialog has closed are dropped. UI thread only.
class PromptFormModal : public QWidget {
    Q_OBJECT
public:
    ~PromptFormModal() override;

    // The save flow of the dialog (also Ctrl+Enter and the save button).
    virtual void save() = 0;
    // Asks the title suggester for a title for the prompt field; a silent request shows no error.
    void generateTitle(bool silent = false);
    // Copies the prompt field (untrimmed) when it holds more than whitespace.
    void copyPrompt();
    // Replaces the form with the enhancement view of the trimmed prompt field.
    void openEnhancement();

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *promptField() const { return m_prompt; }
    // Null until the folder is known (edit dialog) .
    FolderSelector *folderSelector() const { return m_folderSelector; }
    // Null when no title can be generated (no model installed, or no title suggester).
    GenerateTitleButton *generateTitleButton() const { return m_generateButton; }
    EnhanceButton *enhanceButton() const { return m_enhanceButton; }
    ActionButton *saveButton() const { return m_saveButton; }
    // The enhancement view while it is shown, else null.
    QWidget *enhancementView() const { return m_enhancementView; }

    bool hasContent() const { return m_hasContent; }
    bool isGeneratingTitle() const { return m_generatingTitle; }
    bool isShowingEnhancement() const { return m_showingEnhancement; }
    int titleRequestNumber() const { return m_titleRequest; }
    const std::optional<QString> &selectedFolderName() const { return m_folderName; }
    const std::optional<EnhancedBaseline> &baseline() const { return m_baseline; }
    // Closed through its own close paths (Escape, the close icon, a successful save) or destroyed.
    bool isClosed() const { return m_closed; }

protected:
    struct Texts {
        QString header;     // "New Prompt" / "Edit Prompt"
        QString saveLabel;  // "Save" / "Save Changes"
        QString surface;    // "save_modal" / "edit_modal"
    };

    PromptFormModal(Texts texts, PromptDialogCallbacks callbacks, const PromptDialogServices &services,
                    QWidget *parent);

    // Creates the folder field with that initial name (the edit dialog calls it once the folder
    // name is read; the new dialog at once).
    void showFolderField(std::optional<QString> initialName);
    // Runs once, after the dialog's first frame.
    virtual void afterFirstFrame() = 0;

    // Save-flow step 1: a running title request can no longer change the title.
    void invalidateTitleRequest();
    // Calls onClose (once) and drops everything still running.
    void closeDialog();
    // "enhance_result_saved" when the saved content holds an accepted enhancement.
    void reportEnhancedSave(const QString &savedContent);
    void setBaseline(std::optional<EnhancedBaseline> baseline) { m_baseline = std::move(baseline); }
    bool modelInstalled() const;
    void track(const QString &event);

    // Save-flow step 4: the folder of the selected name, created when new; none for no name.
    // `ok` is false when the store refused (the message says why).
    struct FolderStep {
        bool ok = true;
        std::optional<qint64> folderId;
        QString error;
    };
    static QCoro::Task<FolderStep> resolveFolder(AppDatabase *database, std::optional<QString> name,
                                                 QString failureText);

    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

    PromptDialogServices m_services;
    PromptDialogCallbacks m_callbacks;
    QString m_surface;
    QString m_saveFailureText;

private:
    static QCoro::Task<void> runTitleRequest(QPointer<PromptFormModal> self, TitleSuggester *suggester, QString text,
                                             CancellationToken token, int request, bool silent);
    static QCoro::Task<void> runSaveToLibrary(QPointer<PromptFormModal> self, PromptRepository *repository,
                                              QString text);
    bool handleKey(QKeyEvent *event);
    void updateHasContent();
    void setGeneratingTitle(bool generating);
    void leaveEnhancement();
    void acceptEnhancement(const QString &enhanced);
    void saveEnhancementToLibrary(const QString &enhanced);
    void watchFolderNames();
    QStringList folderNames() const;

    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_prompt = nullptr;
    GenerateTitleButton *m_generateButton = nullptr;
    EnhanceButton *m_enhanceButton = nullptr;
    ActionButton *m_saveButton = nullptr;
    FolderSelector *m_folderSelector = nullptr;
    QVBoxLayout *m_folderBlock = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_form = nullptr;
    QPointer<QWidget> m_enhancementView;

    std::optional<QString> m_folderName;
    bool m_hasContent = false;
    bool m_generatingTitle = false;
    int m_titleRequest = 0;
    std::optional<CancellationToken> m_titleToken;
    bool m_showingEnhancement = false;
    std::optional<EnhancedBaseline> m_baseline;
    bool m_closed = false;
    bool m_firstFrameDone = false;
};

} // namespace corvane
