#pragma once

#include "dialogs/prompt_form_modal.h"

namespace corvane {

// The "New Prompt" dialog. With `initialContent` it opens with the prompt field filled, focuses
// the title field and, when a model is installed, asks for a title silently; with `enhancedOn`
// ("manual" or "selection") that content counts as an accepted enhancement for the
// "enhance_result_saved" event. UI thread only.
class SavePromptModal : public PromptFormModal {
    Q_OBJECT
public:
    struct Prefill {
        std::optional<QString> initialContent;
        std::optional<QString> enhancedOn;
    };

    SavePromptModal(Prefill prefill, PromptDialogCallbacks callbacks, const PromptDialogServices &services,
                    QWidget *parent = nullptr);

    // Creates the prompt (the folder first, by name, when one is given); "Saved!" and close on
    // success, an error toast otherwise. A blank prompt field saves nothing and says nothing.
    void save() override;

protected:
    void afterFirstFrame() override;

private:
    static QCoro::Task<void> runSave(QPointer<SavePromptModal> self, PromptDialogServices services, QString content,
                                     QString title, std::optional<QString> folderName);

    bool m_prefilled = false;
};

} // namespace corvane
