#pragma once

#include "dialogs/prompt_form_modal.h"
#include "library/prompt.h"

namespace corvane {

// The "Edit Prompt" dialog for one stored prompt. The folder field appears once the prompt's
// folder name has been read; until then (or when that read fails) a save keeps the prompt in
// the folder it is in. UI thread only.
class EditPromptModal : public PromptFormModal {
    Q_OBJECT
public:
    EditPromptModal(Prompt prompt, PromptDialogCallbacks callbacks, const PromptDialogServices &services,
                    QWidget *parent = nullptr);

    const Prompt &prompt() const { return m_prompt; }
    bool folderLoaded() const { return m_folderLoaded; }

    // Writes the edited prompt (an empty title becomes one made from the content; an empty
    // folder field moves it to "Uncategorised"); "Updated!" and close on success, an error toast
    // otherwise.
    void save() override;

protected:
    void afterFirstFrame() override;

private:
    static QCoro::Task<void> loadFolder(QPointer<EditPromptModal> self, AppDatabase *database, qint64 folderId);
    static QCoro::Task<void> runSave(QPointer<EditPromptModal> self, PromptDialogServices services, Prompt original,
                                     QString content, QString title, std::optional<QString> folderName,
                                     bool folderKnown);

    Prompt m_prompt;
    bool m_folderLoaded = false;
};

} // namespace corvane
