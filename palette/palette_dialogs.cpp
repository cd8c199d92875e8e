#include "palette/palette_dialogs.h"

#include "dialogs/delete_confirmation_modal.h"
#include "dialogs/edit_prompt_modal.h"
#include "dialogs/export_view.h"
#include "dialogs/import_view.h"
#include "dialogs/enhancement_view.h"
#include "dialogs/preview_prompt_modal.h"
#include "dialogs/prompt_dialog_services.h"
#include "dialogs/save_prompt_modal.h"
#include "dialogs/toast.h"
#include "library/library_providers.h"
#include "palette/palette_widgets.h"
#include "settings/screens/settings_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int folderNameMaxLength = 100;

QWidget *placeholder(const QString &title, const QString &message, std::function<void()> onClose, QWidget *parent,
                     QList<PlaceholderView::Action> actions = {})
{
    return new PlaceholderView(title, message, std::move(onClose), parent, std::move(actions));
}

PromptDialogServices dialogServices(CommandPaletteScreenState &state, const PaletteViews &views)
{
    PromptDialogServices services = PromptDialogServices::fromLibrary(state.library(), state.telemetry());
    services.titleSuggester = views.titles;
    services.enhancementViews = views.enhancement;
    services.installedModel = views.installedModel;
    return services;
}

PromptDialogCallbacks formCallbacks(CommandPaletteScreenState &state, std::function<void()> onClose)
{
    PromptDialogCallbacks callbacks;
    callbacks.onClose = std::move(onClose);
    callbacks.onEnhancementViewChanged = [&state](bool showing) { state.setEnhancementShowing(showing); };
    return callbacks;
}

QWidget *enhancementView(CommandPaletteScreenState &state, const PaletteViews &views, QWidget *parent)
{
    const auto close = [&state] {
        state.enhancementManual() ? state.handleEnhancementCloseInManualMode() : state.hideEnhancementModal();
    };
    if (!views.enhancement)
        return placeholder(QStringLiteral("Enhance Prompt"),
                           QStringLiteral("Prompt enhancement is not available in this version of Corvane yet."),
                           close, parent);
    EnhancementViewCallbacks callbacks;
    callbacks.onClose = close;
    callbacks.onAccept = [&state](const QString &text) { state.handleEnhancementAccept(text); };
    callbacks.onSaveToLibrary = [&state](const QString &text) { state.handleSaveEnhancedPrompt(text); };
    callbacks.onAcceptAndSave = [&state](const QString &text) { state.handleEnhancementAcceptAndSave(text); };
    callbacks.onOpenModelSettings = [&state] { state.handleOpenModelSettings(); };
    const QString surface = state.enhancementManual() ? QStringLiteral("manual") : QStringLiteral("selection");
    return views.enhancement->createEnhancementView(state.enhancementText().value_or(QString()), surface,
                                                    std::move(callbacks), parent);
}
} // namespace

QWidget *createPaletteDialog(PaletteView view, CommandPaletteScreenState &state, const PaletteViews &views,
                             QWidget *parent)
{
    switch (view) {
    case PaletteView::settings: {
        SettingsServices services = views.settings ? *views.settings : SettingsServices{};
        if (!services.shortcuts)
            services.shortcuts = views.shortcuts;
        SettingsScreen::Inputs inputs;
        inputs.onClose = [&state] { state.hideSettingsModal(); };
        inputs.onImport = [&state] { state.openImport(); };
        inputs.onExport = [&state] { state.openExport(); };
        inputs.onSignedOut = [&state] { state.hideSettingsModal(); };
        inputs.scrollToModel = state.settingsOnModel();
        return new SettingsScreen(services, std::move(inputs), parent);
    }
    case PaletteView::about: {
        const SettingsServices services = views.settings ? *views.settings : SettingsServices{};
        return new AboutScreen(services, {[&state] { state.hideAboutModal(); },
                                          [&state] { state.showFeedbackModal(QStringLiteral("about")); }},
                               parent);
    }
    case PaletteView::importLibrary:
        if (!views.importExport)
            return placeholder(QStringLiteral("Import"), QStringLiteral("Importing prompts is not available."),
                               [&state] { state.hideImportModal(); }, parent);
        // The store's live lists pick up the imported rows by themselves.
        return new ImportModal(*views.importExport, {[&state] { state.hideImportModal(); }, {}}, parent);
    case PaletteView::exportLibrary:
        if (!views.importExport)
            return placeholder(QStringLiteral("Export"), QStringLiteral("Exporting prompts is not available."),
                               [&state] { state.hideExportModal(); }, parent);
        return new ExportModal(*views.importExport, [&state] { state.hideExportModal(); }, parent);
    case PaletteView::enhancement:
        return enhancementView(state, views, parent);
    case PaletteView::newPrompt:
        return new SavePromptModal({state.savePrefillContent(), state.saveEnhancedOn()},
                                   formCallbacks(state, [&state] { state.hideSaveModal(); }),
                                   dialogServices(state, views), parent);
    case PaletteView::editPrompt:
        return new EditPromptModal(*state.editPrompt(), formCallbacks(state, [&state] { state.hideEditModal(); }),
                                   dialogServices(state, views), parent);
    case PaletteView::preview:
        return new PreviewPromptModal(*state.previewPrompt(),
                                      {[&state] { state.hidePreviewModal(); }, [&state] { state.previewUse(); },
                                       [&state] { state.previewEdit(); }, [&state] { state.previewDelete(); }},
                                      dialogServices(state, views), parent);
    case PaletteView::deletePrompt:
        return new DeleteConfirmationModal(*state.deletePrompt(),
                                           {[&state] { state.hideDeleteModal(); }, [&state] { state.onDeleted(); }},
                                           dialogServices(state, views), parent);
    case PaletteView::manualInput:
    case PaletteView::main:
        break;
    }
    return new QWidget(parent);
}

void showFeedbackPlaceholder(QWidget *over)
{
    // Inside the window like every other view: a separate dialog would open beneath the
    // always-on-top palette and leave it waiting.
    auto shown = std::make_shared<QPointer<QWidget>>();
    auto *view = new PlaceholderView(QStringLiteral("Send Feedback"),
                                     QStringLiteral("Sending feedback is not available in this version of Corvane "
                                                    "yet."),
                                     [shown] {
                                         if (*shown)
                                             (*shown)->deleteLater();
                                     },
                                     over);
    *shown = view;
    view->setObjectName(QStringLiteral("feedbackPlaceholder"));
    view->setAutoFillBackground(true);
    view->setGeometry(over->rect());
    view->raise();
    view->show();
}

RenameFolderDialog::RenameFolderDialog(const QString &currentName, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("renameFolderDialog"));
    setWindowTitle(QStringLiteral("Rename folder"));
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Rename folder"), this);
    QFont f = title->font();
    f.setPointSize(13);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    column->addWidget(title);
    m_field = new QLineEdit(currentName, this);
    m_field->setObjectName(QStringLiteral("folderNameField"));
    m_field->setPlaceholderText(QStringLiteral("Folder name"));
    m_field->setMaxLength(folderNameMaxLength);
    m_field->selectAll();
    column->addWidget(m_field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *rename = new QPushButton(QStringLiteral("Rename"), this);
    rename->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(rename);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(rename, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_field, &QLineEdit::returnPressed, this, &QDialog::accept);
    m_field->setFocus();
}

QString RenameFolderDialog::name() const
{
    return m_field->text();
}

DeleteFolderDialog::DeleteFolderDialog(const QString &name, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("deleteFolderDialog"));
    const QString heading = QStringLiteral("Delete \"") + name + QStringLiteral("\"?");
    setWindowTitle(heading);
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(heading, this);
    QFont f = title->font();
    f.setPointSize(13);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    column->addWidget(title);
    column->addWidget(
        new QLabel(QStringLiteral("Prompts in this folder will move to Uncategorised. They will not be deleted."), this));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *remove = new QPushButton(QStringLiteral("Delete"), this);
    remove->setObjectName(QStringLiteral("confirmDeleteFolder"));
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(remove, &QPushButton::clicked, this, &QDialog::accept);
    cancel->setDefault(true);
}

} // namespace corvane
