#pragma once

#include "dialogs/prompt_dialog_services.h"
#include "library/prompt.h"

#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QHBoxLayout;

namespace corvane {

class ActionButton;
class FolderChip;

// The read-only view of one prompt, shown inside the palette window in place of its list. It
// has no flow of its own: every button and key only calls the action it names, and the palette
// closes the preview before it opens the edit or delete dialog. Takes the keyboard focus when it
// is first shown. UI thread only.
class PreviewPromptModal : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onClose;
        // Choose the prompt: count the use and insert it where the user was.
        std::function<void()> onUse;
        std::function<void()> onEdit;
        std::function<void()> onDelete;
    };

    // `services.library` gives the folder chip; without it no chip is shown.
    PreviewPromptModal(Prompt prompt, Actions actions, const PromptDialogServices &services,
                       QWidget *parent = nullptr);

    const Prompt &prompt() const { return m_prompt; }
    // The folder chip's name, empty while none is shown.
    QString shownFolderName() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // True when the key was one of the preview's own.
    bool handleKey(QKeyEvent *event);
    void showFolder();
    static void call(const std::function<void()> &action);

    Prompt m_prompt;
    Actions m_actions;
    LibraryProviders *m_library = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    FolderChip *m_chip = nullptr;
    QPlainTextEdit *m_content = nullptr;
    bool m_focusedOnce = false;
};

} // namespace corvane
