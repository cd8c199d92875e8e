#include "dialogs/edit_prompt_modal.h"

#include "core/async.h"
#include "dialogs/toast.h"
#include "library/prompt_repository.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace corvane {

EditPromptModal::EditPromptModal(Prompt prompt, PromptDialogCallbacks callbacks, const PromptDialogServices &services,
                                 QWidget *parent)
    : PromptFormModal({tr("Edit Prompt"), tr("Save Changes"), QStringLiteral("edit_modal")}, std::move(callbacks),
                      services, parent),
      m_prompt(std::move(prompt))
{
    setObjectName(QStringLiteral("editPromptModal"));
    titleField()->setText(m_prompt.title());
    promptField()->setPlainText(m_prompt.content());
    if (m_prompt.folderId() && services.database) {
        startDetached(loadFolder(QPointer<EditPromptModal>(this), services.database, *m_prompt.folderId()));
    } else {
        m_folderLoaded = true;
        showFolderField(std::nullopt);
    }
}

QCoro::Task<void> EditPromptModal::loadFolder(QPointer<EditPromptModal> self, AppDatabase *database, qint64 folderId)
{
    std::optional<Folder> folder;
    bool failed = false;
    try {
        folder = co_await database->getFolder(folderId);
    } catch (...) {
        failed = true;
    }
    if (!self || failed)
        co_return;
    // A read that completed at once would otherwise land inside the constructor; the field always
    // appears from the event loop, after the dialog is in place.
    QMetaObject::invokeMethod(
        self.data(),
        [self, folder] {
            if (!self || self->isClosed())
                return;
            self->m_folderLoaded = true;
            self->showFolderField(folder ? std::optional<QString>(folder->name()) : std::nullopt);
        },
        Qt::QueuedConnection);
}

void EditPromptModal::afterFirstFrame()
{
    titleField()->setFocus(Qt::OtherFocusReason);
}

void EditPromptModal::save()
{
    invalidateTitleRequest();
    const QString content = promptField()->toPlainText().trimmed();
    if (content.isEmpty())
        return;
    startDetached(runSave(QPointer<EditPromptModal>(this), m_services, m_prompt, content,
                          titleField()->text().trimmed(), selectedFolderName(), m_folderLoaded));
}

QCoro::Task<void> EditPromptModal::runSave(QPointer<EditPromptModal> self, PromptDialogServices services,
                                           Prompt original, QString content, QString title,
                                           std::optional<QString> folderName, bool folderKnown)
{
    std::optional<qint64> folderId = original.folderId();
    // Before its folder is known the field is not shown, so the user cannot have changed it;
    // saving must not quietly move the prompt to "Uncategorised".
    if (folderKnown) {
        const FolderStep folder = co_await resolveFolder(services.database, folderName, tr("Failed to update"));
        if (!folder.ok) {
            if (self && !self->isClosed())
                Toast::showError(self, folder.error);
            co_return;
        }
        folderId = folder.folderId;
    }
    if (title.isEmpty())
        title = PromptRepository::titleFromContent(content);
    const Prompt updated(original.id(), title, content, original.createdAt(), QDateTime::currentDateTime(),
                         original.lastUsedAt(), original.usageCount(), folderId);
    const Result<bool> result = co_await services.repository->updatePrompt(updated);
    if (!self || self->isClosed())
        co_return;
    if (result.isFailure()) {
        Toast::showError(self, result.error().userMessage().value_or(tr("Failed to update")));
        co_return;
    }
    if (!result.value()) {
        // The prompt was deleted meanwhile (another window or the prompt server); nothing was
        // written, so keep the dialog and its text rather than report an update.
        Toast::showError(self, tr("This prompt no longer exists"));
        co_return;
    }
    self->track(QStringLiteral("prompt_edited"));
    self->reportEnhancedSave(content);
    Toast::show(self, tr("Updated!"));
    self->closeDialog();
}

} // namespace corvane
