#pragma once

#include "dialogs/prompt_dialog_services.h"
#include "library/prompt.h"

#include <QWidget>

#include <functional>

namespace corvane {

// The confirmation before a prompt is deleted, shown inside the palette window in place of its
// list. Enter (or "Delete") runs the delete; Escape (or "Cancel") closes. There is no busy guard:
// a second Enter before the first delete ends runs it again, which deletes nothing and succeeds.
// Takes the keyboard focus when it is first shown. UI thread only.
class DeleteConfirmationModal : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onClose;
        // The palette's after-delete handling; it closes this dialog.
        std::function<void()> onDeleted;
    };

    // Uses `services.repository` and `services.telemetry`.
    DeleteConfirmationModal(Prompt prompt, Actions actions, const PromptDialogServices &services,
                            QWidget *parent = nullptr);
    ~DeleteConfirmationModal() override;

    const Prompt &prompt() const { return m_prompt; }
    // The title line as drawn: in double quotation marks, cut with an ellipsis when too long.
    QString shownTitle() const;

    // The delete flow: deletePrompt, then the event, the "Deleted" toast and the after-delete
    // action; on failure an error toast and the dialog stays. Its result is dropped when the
    // dialog has closed meanwhile.
    void confirmDelete();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void close();

    Prompt m_prompt;
    Actions m_actions;
    PromptDialogServices m_services;
    class ThemedLabel *m_title = nullptr;
    bool m_closed = false;
    bool m_focusedOnce = false;
};

} // namespace corvane
