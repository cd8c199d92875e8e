/*
 * Implements the "New Prompt" dialog on top of PromptFormModal. The constructor fills the prompt
 * field and the enhancement baseline from the prefill and shows the folder field at once.
 * afterFirstFrame picks the focus and may start a silent title request. save() stops any title
 * request, trims the prompt and hands copies of the values to the detached runSave coroutine.
 * runSave resolves the folder, creates the prompt, and re-checks the dialog after each await
 * before touching it.
 */
#include "dialogs/save_prompt_modal.h"

#include "core/async.h"
#include "dialogs/toast.h"
#include "library/prompt_repository.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace corvane {

SavePromptModal::SavePromptModal(Prefill prefill, PromptDialogCallbacks callbacks, const PromptDialogServices &services,
                                 QWidget *parent)
    : PromptFormModal({tr("New Prompt"), tr("Save"), QStringLiteral("save_modal")}, std::move(callbacks), services,
                      parent)
{
    setObjectName(QStringLiteral("savePromptModal"));
    // m_prefilled is set only when initial content is given; enhancedOn without initial content
    // sets no baseline, because the baseline needs that content.
    if (prefill.initialContent) {
        m_prefilled = true;
        promptField()->setPlainText(*prefill.initialContent);
        if (prefill.enhancedOn)
            setBaseline(EnhancedBaseline{*prefill.initialContent, *prefill.enhancedOn});
    }
    // The new dialog has no stored folder, so the folder field opens right away with no name
    // selected.
    showFolderField(std::nullopt);
}

void SavePromptModal::afterFirstFrame()
{
    // An empty dialog only focuses the prompt field and asks for no title.
    if (!m_prefilled) {
        promptField()->setFocus(Qt::OtherFocusReason);
        return;
    }
    titleField()->setFocus(Qt::OtherFocusReason);
    // A silent request, so a failed title shows no error.
    if (hasContent() && modelInstalled())
        generateTitle(/*silent=*/true);
}

void SavePromptModal::save()
{
    // This runs before the title is read below, so a late title result cannot change what is
    // saved.
    invalidateTitleRequest();
    // Trimmed, so "  hi\n" is saved as "hi"; a whitespace-only field returns here with no toast.
    const QString content = promptField()->toPlainText().trimmed();
    if (content.isEmpty())
        return;
    // The QPointer turns null if the dialog is destroyed, so the coroutine can outlive it.
    startDetached(runSave(QPointer<SavePromptModal>(this), m_services, content, titleField()->text().trimmed(),
                          selectedFolderName()));
}

QCoro::Task<void> SavePromptModal::runSave(QPointer<SavePromptModal> self, PromptDialogServices services,
                                           QString content, QString title, std::optional<QString> folderName)
{
    const FolderStep folder = co_await resolveFolder(services.database, folderName, tr("Failed to save"));
    if (!folder.ok) {
        // A folder error is shown only while the dialog is still open.
        if (self && !self->isClosed())
            Toast::showError(self, folder.error);
        co_return;
    }
    const Result<qint64> result = co_await services.repository->createPrompt(content, title, folder.folderId);
    // The prompt may already be stored here. Only the dialog's reaction is dropped when it has
    // closed.
    if (!self || self->isClosed())
        co_return;
    if (result.isFailure()) {
        Toast::showError(self, result.error().userMessage().value_or(tr("Failed to save")));
        co_return;
    }
    self->track(QStringLiteral("prompt_created"));
    self->reportEnhancedSave(content);
    Toast::show(self, tr("Saved!"));
    self->closeDialog();
}

} // namespace corvane
