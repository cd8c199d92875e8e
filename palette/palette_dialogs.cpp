/*
 * Builds the widgets the palette shows in place of its main list. createPaletteDialog picks a
 * screen for each PaletteView, wires every callback back to CommandPaletteScreenState, and falls
 * back to a PlaceholderView when PaletteViews lacks the needed service. showFeedbackPlaceholder
 * lays such a placeholder over a given widget and deletes it when it closes. FolderDialogPanel is
 * an in-window panel that covers its parent, follows the parent's size through an event filter,
 * keeps keys from reaching the list and emits finished at most once. RenameFolderDialog and
 * DeleteFolderDialog lay themselves out with the shared column and button helpers and each choose
 * which control takes the focus on open.
 */
#include "palette/palette_dialogs.h"

#include "dialogs/controls/action_button.h"
#include "dialogs/controls/themed_label.h"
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
#include "settings/app_theme.h"
#include "settings/screens/settings_screen.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
// Applied to the rename field as its maximum length, so the field cuts longer pasted text to 100
// characters.
constexpr int folderNameMaxLength = 100;

QWidget *placeholder(const QString &title, const QString &message, std::function<void()> onClose, QWidget *parent,
                     QList<PlaceholderView::Action> actions = {})
{
    return new PlaceholderView(title, message, std::move(onClose), parent, std::move(actions));
}

// Starts from the library's and telemetry's services, then overlays the title suggester,
// enhancement views and installed model from views; each call builds a fresh copy for one dialog.
PromptDialogServices dialogServices(CommandPaletteScreenState &state, const PaletteViews &views)
{
    PromptDialogServices services = PromptDialogServices::fromLibrary(state.library(), state.telemetry());
    services.titleSuggester = views.titles;
    services.enhancementViews = views.enhancement;
    services.installedModel = views.installedModel;
    return services;
}

// The enhancement-visibility callback captures state by reference, so state must outlive the
// dialog that holds these callbacks.
PromptDialogCallbacks formCallbacks(CommandPaletteScreenState &state, std::function<void()> onClose)
{
    PromptDialogCallbacks callbacks;
    callbacks.onClose = std::move(onClose);
    callbacks.onEnhancementViewChanged = [&state](bool showing) { state.setEnhancementShowing(showing); };
    return callbacks;
}

QWidget *enhancementView(CommandPaletteScreenState &state, const PaletteViews &views, QWidget *parent)
{
    // Manual-mode closing goes through the state's manual handler; otherwise the enhancement modal
    // is simply hidden.
    const auto close = [&state] {
        state.enhancementManual() ? state.handleEnhancementCloseInManualMode() : state.hideEnhancementModal();
    };
    // Without an enhancement provider, the same close action is handed to a placeholder, so
    // closing behaves alike in both cases.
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
    // The provider gets "manual" or "selection" depending on how the enhancement was started, and
    // an empty text when the state holds none.
    const QString surface = state.enhancementManual() ? QStringLiteral("manual") : QStringLiteral("selection");
    return views.enhancement->createEnhancementView(state.enhancementText().value_or(QString()), surface,
                                                    std::move(callbacks), parent);
}
} // namespace

// Every widget returned is newly made with parent as its owner; each lambda captures state by
// reference, so state must outlive it.
QWidget *createPaletteDialog(PaletteView view, CommandPaletteScreenState &state, const PaletteViews &views,
                             QWidget *parent)
{
    switch (view) {
    case PaletteView::settings: {
        // Copies the settings services, or uses defaults when none are given, and takes the
        // palette's shortcuts only when that copy has none of its own.
        SettingsServices services = views.settings ? *views.settings : SettingsServices{};
        if (!services.shortcuts)
            services.shortcuts = views.shortcuts;
        SettingsScreen::Inputs inputs;
        inputs.onClose = [&state] { state.hideSettingsModal(); };
        inputs.onImport = [&state] { state.openImport(); };
        inputs.onExport = [&state] { state.openExport(); };
        // Signing out closes the settings screen just as the close action does.
        inputs.onSignedOut = [&state] { state.hideSettingsModal(); };
        inputs.scrollToModel = state.settingsOnModel();
        return new SettingsScreen(services, std::move(inputs), parent);
    }
    case PaletteView::about: {
        const SettingsServices services = views.settings ? *views.settings : SettingsServices{};
        // The second callback opens the feedback view tagged with "about" as its source.
        return new AboutScreen(services, {[&state] { state.hideAboutModal(); },
                                          [&state] { state.showFeedbackModal(QStringLiteral("about")); }},
                               parent);
    }
    // Without import/export services, a placeholder takes the modal's place and closes it the same
    // way.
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
        // editPrompt() is dereferenced, so it must hold a prompt whenever this view is asked for;
        // the same holds for previewPrompt() and deletePrompt() below.
        return new EditPromptModal(*state.editPrompt(), formCallbacks(state, [&state] { state.hideEditModal(); }),
                                   dialogServices(state, views), parent);
    case PaletteView::preview:
        // The four callbacks are close, use, edit and delete, in that order.
        return new PreviewPromptModal(*state.previewPrompt(),
                                      {[&state] { state.hidePreviewModal(); }, [&state] { state.previewUse(); },
                                       [&state] { state.previewEdit(); }, [&state] { state.previewDelete(); }},
                                      dialogServices(state, views), parent);
    case PaletteView::deletePrompt:
        return new DeleteConfirmationModal(*state.deletePrompt(),
                                           {[&state] { state.hideDeleteModal(); }, [&state] { state.onDeleted(); }},
                                           dialogServices(state, views), parent);
    // The main list and manual input have no dialog of their own; they fall through to an empty
    // widget.
    case PaletteView::manualInput:
    case PaletteView::main:
        break;
    }
    // Also reached for any view the switch does not handle.
    return new QWidget(parent);
}

void showFeedbackPlaceholder(QWidget *over)
{
    // Inside the window like every other view: a separate dialog would open beneath the
    // always-on-top palette and leave it waiting.
    auto shown = std::make_shared<QPointer<QWidget>>();
    // The close callback needs the view, which does not exist yet when the lambda is made, so it
    // reads it through a shared QPointer filled in just after; if the view is already gone, the
    // pointer is null and nothing is deleted.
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
    // Fills its own background so the list beneath does not show through.
    view->setAutoFillBackground(true);
    // Sized once to the widget's rect as it is now; nothing here follows later resizes.
    view->setGeometry(over->rect());
    view->raise();
    view->show();
}

// Starts hidden until open(); StrongFocus lets the panel itself take the focus when a subclass
// sets no first control, and the filter on the parent keeps the panel covering it.
FolderDialogPanel::FolderDialogPanel(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // No automatic fill: paintEvent paints the whole rect in the theme's surface colour.
    setAutoFillBackground(false);
    hide();
    if (parent)
        parent->installEventFilter(this);
}

// m_first is set by the subclass constructors; without one, the panel focuses itself so Escape
// still reaches keyPressEvent.
void FolderDialogPanel::open()
{
    if (QWidget *p = parentWidget())
        setGeometry(p->rect());
    show();
    raise();
    (m_first ? m_first : static_cast<QWidget *>(this))->setFocus(Qt::OtherFocusReason);
}

// The guard makes finished fire at most once, for example when Escape is followed by a click on a
// button before the panel is deleted; the panel hides before the signal goes out.
void FolderDialogPanel::finish(bool accepted)
{
    if (m_finished)
        return;
    m_finished = true;
    hide();
    emit finished(accepted);
}

void FolderDialogPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Reads the colours on each paint, so a theme change shows at the next repaint.
    painter.fillRect(rect(), currentColors().surface);
}

// Escape ends the panel unaccepted; every other key is accepted below so it is not passed on to
// the parent.
void FolderDialogPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        finish(false);
        event->accept();
        return;
    }
    // Nothing typed here reaches the list underneath.
    event->accept();
}

// Re-covers the parent after each resize; returning the base result leaves the event to be handled
// as usual.
bool FolderDialogPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

namespace {
// Equal stretches above and below centre the inner column vertically in the panel; the title goes
// in first and callers append their field, text and buttons to the returned column.
QVBoxLayout *panelColumn(QWidget *panel, const QString &heading)
{
    auto *outer = new QVBoxLayout(panel);
    outer->setContentsMargins(40, 20, 40, 20);
    outer->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    auto *title = new ThemedLabel(heading, TextRole::primary, 18, QFont::DemiBold);
    title->setObjectName(QStringLiteral("folderDialogTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    outer->addLayout(column);
    outer->addStretch(1);
    return column;
}

// Centres two 128 px buttons between stretches, with an 8 px gap above them.
QHBoxLayout *panelButtons(QVBoxLayout *column, ActionButton *cancel, ActionButton *confirm)
{
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    cancel->setFixedWidth(128);
    confirm->setFixedWidth(128);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    buttons->addStretch(1);
    column->addSpacing(8);
    column->addLayout(buttons);
    return buttons;
}
} // namespace

// The field starts prefilled and fully selected, so typing replaces the current name.
RenameFolderDialog::RenameFolderDialog(const QString &currentName, QWidget *parent) : FolderDialogPanel(parent)
{
    setObjectName(QStringLiteral("renameFolderDialog"));
    QVBoxLayout *column = panelColumn(this, QStringLiteral("Rename folder"));
    m_field = new QLineEdit(currentName, this);
    m_field->setObjectName(QStringLiteral("folderNameField"));
    m_field->setPlaceholderText(QStringLiteral("Folder name"));
    m_field->setMaxLength(folderNameMaxLength);
    m_field->selectAll();
    column->addWidget(m_field);
    auto *cancel = new ActionButton(std::nullopt, QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelFolderDialog"));
    auto *rename = new ActionButton(std::nullopt, QStringLiteral("Rename"), ActionButton::Kind::primary);
    rename->setObjectName(QStringLiteral("confirmRenameFolder"));
    panelButtons(column, cancel, rename);
    // Enter in the field and "Rename" both accept; the guard in finish keeps a second accept from
    // emitting again.
    connect(cancel, &QAbstractButton::clicked, this, [this] { finish(false); });
    connect(rename, &QAbstractButton::clicked, this, [this] { finish(true); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { finish(true); });
    m_first = m_field;
}

// Returns the field's text as typed: untrimmed and possibly empty.
QString RenameFolderDialog::name() const
{
    return m_field->text();
}

DeleteFolderDialog::DeleteFolderDialog(const QString &name, QWidget *parent) : FolderDialogPanel(parent)
{
    setObjectName(QStringLiteral("deleteFolderDialog"));
    // The name goes into the heading unchanged, e.g. Work gives: Delete "Work"?
    QVBoxLayout *column = panelColumn(this, QStringLiteral("Delete \"") + name + QStringLiteral("\"?"));
    auto *text = new ThemedLabel(QStringLiteral("Prompts in this folder will move to Uncategorised. They will not be deleted."),
                                 TextRole::secondary, 14);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *cancel = new ActionButton(std::nullopt, QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelFolderDialog"));
    auto *remove = new ActionButton(Icon::trash, QStringLiteral("Delete"), ActionButton::Kind::danger);
    remove->setObjectName(QStringLiteral("confirmDeleteFolder"));
    panelButtons(column, cancel, remove);
    connect(cancel, &QAbstractButton::clicked, this, [this] { finish(false); });
    connect(remove, &QAbstractButton::clicked, this, [this] { finish(true); });
    // The safe answer has the focus: Enter alone never deletes.
    m_first = cancel;
}

} // namespace corvane
