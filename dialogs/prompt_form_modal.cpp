/*
 * Builds the form shared by the new and edit prompt dialogs and runs its asynchronous steps. A
 * QStackedLayout holds the form and, while it is open, an enhancement view; handleKey stays silent
 * while that view shows. Title generation, folder resolution and saving an enhanced text run as
 * detached coroutines that hold a QPointer to the form and check m_closed. Title results also
 * carry a request number, so only the newest one lands. Keys typed in the text fields reach
 * handleKey through event filters, and closeDialog or the destructor marks the form closed and
 * cancels a pending title request.
 */
#include "dialogs/prompt_form_modal.h"

#include "core/async.h"
#include "dialogs/controls/action_button.h"
#include "dialogs/controls/keys.h"
#include "dialogs/controls/themed_label.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/enhancement_unavailable_view.h"
#include "dialogs/folder_selector.h"
#include "dialogs/title_buttons.h"
#include "dialogs/title_suggester.h"
#include "dialogs/toast.h"
#include "inference/inference_exceptions.h"
#include "library/library_providers.h"
#include "library/prompt_repository.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kMaxFolderNameUnits = 100;

// Turns a failed title request into a user message by rethrowing it and catching it by type; any
// other exception gets the generic text.
QString titleFailureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ModelNotAvailableException &) {
        return QObject::tr("No local model is available. Open Settings to pick or reinstall one.");
    } catch (const InferenceTimeoutException &) {
        return QObject::tr("The local model took too long to name this. Try again.");
    } catch (const CancellationException &) {
        return QObject::tr("Cancelled.");
    } catch (...) {
        return QObject::tr("Could not generate a title. Please try again.");
    }
}

ThemedLabel *sectionLabel(const QString &text)
{
    return new ThemedLabel(text, TextRole::secondary, 12, QFont::Medium);
}
} // namespace

PromptFormModal::PromptFormModal(Texts texts, PromptDialogCallbacks callbacks, const PromptDialogServices &services,
                                 QWidget *parent)
    : QWidget(parent), m_services(services), m_callbacks(std::move(callbacks)), m_surface(texts.surface)
{
    // The form itself takes no focus; its fields do.
    setFocusPolicy(Qt::NoFocus);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("promptForm"));
    auto *layout = new QVBoxLayout(m_form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *close = new ActionButton(Icon::close, QString(), ActionButton::Kind::text);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(tr("Close"));
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QAbstractButton::clicked, this, [this] { closeDialog(); });
    layout->addWidget(dialogHeader(nullptr, texts.header, close));
    layout->addWidget(new Divider);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(kDialogMarginH, 12, kDialogMarginH, 14);
    body->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title = new QLineEdit;
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setPlaceholderText(tr("Title (optional)"));
    titleRow->addWidget(m_title, 1);
    // The generate button exists only if a model was installed and a suggester was given when the
    // form was built; generateTitle checks for the button.
    if (modelInstalled() && m_services.titleSuggester) {
        m_generateButton = new GenerateTitleButton;
        m_generateButton->setFixedHeight(38);
        m_generateButton->setFixedWidth(38);
        titleRow->addWidget(m_generateButton);
    }
    body->addLayout(titleRow);

    auto *labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(2, 2, 0, 0);
    labelRow->addWidget(sectionLabel(tr("Prompt")));
    labelRow->addStretch(1);
    auto *copy = new ActionButton(Icon::copy, tr("Copy Prompt"), ActionButton::Kind::text);
    copy->setObjectName(QStringLiteral("copyPromptButton"));
    connect(copy, &QAbstractButton::clicked, this, [this] { copyPrompt(); });
    labelRow->addWidget(copy);
    body->addLayout(labelRow);

    m_prompt = new QPlainTextEdit;
    m_prompt->setObjectName(QStringLiteral("promptField"));
    m_prompt->setPlaceholderText(tr("Enter your prompt..."));
    // Tab leaves the prompt box instead of inserting a tab character.
    m_prompt->setTabChangesFocus(true);
    styleScrollBars(m_prompt);
    body->addWidget(m_prompt, 1);

    auto *enhanceRow = new QHBoxLayout;
    enhanceRow->addStretch(1);
    m_enhanceButton = new EnhanceButton;
    enhanceRow->addWidget(m_enhanceButton);
    body->addLayout(enhanceRow);

    // This block stays empty until showFolderField adds the label and the selector.
    m_folderBlock = new QVBoxLayout;
    m_folderBlock->setSpacing(6);
    m_folderBlock->setContentsMargins(0, 0, 0, 4);
    body->addLayout(m_folderBlock);

    m_saveButton = new ActionButton(std::nullopt, texts.saveLabel, ActionButton::Kind::primary);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setFullWidth(true);
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { save(); });
    body->addWidget(m_saveButton);
    layout->addLayout(body, 1);

    m_stack->addWidget(m_form);

    // Key presses in the title and prompt fields reach handleKey through eventFilter.
    for (QWidget *field : std::initializer_list<QWidget *>{m_title, m_prompt})
        field->installEventFilter(this);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, &PromptFormModal::updateHasContent);
    // Sets the button actions for the starting prompt text.
    updateHasContent();
    watchFolderNames();
}

PromptFormModal::~PromptFormModal()
{
    m_closed = true;
    // A pending title request is told to stop; its result would be dropped anyway, since the form
    // is gone.
    if (m_titleToken)
        m_titleToken->cancel();
}

bool PromptFormModal::modelInstalled() const
{
    // The function is called each time, so the answer follows the current install.
    return m_services.installedModel && m_services.installedModel().has_value();
}

void PromptFormModal::track(const QString &event)
{
    if (m_services.telemetry)
        m_services.telemetry->track(event);
}

void PromptFormModal::watchFolderNames()
{
    if (!m_services.library)
        return;
    auto &folders = m_services.library->foldersProvider();
    // The selector is updated only once it exists; before that, showFolderField reads the names
    // fresh.
    connect(&folders, &Observable::changed, this, [this] {
        if (m_folderSelector)
            m_folderSelector->setFolderNames(folderNames());
    });
}

QStringList PromptFormModal::folderNames() const
{
    QStringList names;
    if (!m_services.library)
        return names;
    auto &folders = m_services.library->foldersProvider();
    // A provider with no value gives an empty list.
    if (folders.hasValue())
        for (const Folder &folder : folders.value())
            names.append(folder.name());
    return names;
}

void PromptFormModal::showFolderField(std::optional<QString> initialName)
{
    // Only the first call builds the field; later calls do nothing, whatever name they pass.
    if (m_folderSelector)
        return;
    // Blank names count as none, and other names are trimmed: "  Work " becomes "Work", and "   "
    // becomes none.
    m_folderName = initialName && !initialName->trimmed().isEmpty() ? std::optional(initialName->trimmed())
                                                                     : std::nullopt;
    m_folderBlock->addWidget(sectionLabel(tr("Folder")));
    // The selector's change callback keeps m_folderName equal to the selector's trimmed text, or
    // none.
    m_folderSelector = new FolderSelector(
        initialName, [this](std::optional<QString> name) { m_folderName = std::move(name); }, folderNames());
    m_folderSelector->setObjectName(QStringLiteral("folderSelector"));
    // The folder field needs the filter too, so Escape and Ctrl+Enter typed there still close or
    // save.
    m_folderSelector->field()->installEventFilter(this);
    m_folderBlock->addWidget(m_folderSelector);
    // Made after the Save button, the field would come after it in the Tab chain; the chain
    // follows what the eye sees: prompt, Enhance, folder, Save.
    setTabOrder(m_enhanceButton, m_folderSelector->field());
    setTabOrder(m_folderSelector->field(), m_saveButton);
}

void PromptFormModal::updateHasContent()
{
    const bool hasContent = !m_prompt->toPlainText().trimmed().isEmpty();
    // Nothing changes unless the content flag or the enhance button's enabled state disagrees with
    // the text; testing the button too lets the first call set the actions.
    if (hasContent == m_hasContent && m_enhanceButton->isEnabled() == hasContent)
        return;
    m_hasContent = hasContent;
    // With content, both buttons get actions; without content, they get empty functions.
    if (m_generateButton)
        m_generateButton->setAction(hasContent ? std::function<void()>([this] { generateTitle(false); })
                                               : std::function<void()>());
    m_enhanceButton->setAction(hasContent ? std::function<void()>([this] { openEnhancement(); })
                                          : std::function<void()>());
}

void PromptFormModal::setGeneratingTitle(bool generating)
{
    m_generatingTitle = generating;
    if (m_generateButton)
        m_generateButton->setGenerating(generating);
}

void PromptFormModal::generateTitle(bool silent)
{
    const QString text = m_prompt->toPlainText().trimmed();
    // Title generation is offered only where its button is: a model installed and a suggester.
    if (text.isEmpty() || !m_generateButton)
        return;
    // Each request gets a new number, and the previous token is cancelled and replaced, so only
    // this call's result is applied.
    const int request = ++m_titleRequest;
    if (m_titleToken)
        m_titleToken->cancel();
    m_titleToken = CancellationToken();
    setGeneratingTitle(true);
    // The coroutine gets the trimmed text and the new token; a silent request shows no toast when
    // it fails.
    startDetached(runTitleRequest(QPointer<PromptFormModal>(this), m_services.titleSuggester, text, *m_titleToken,
                                  request, silent));
}

QCoro::Task<void> PromptFormModal::runTitleRequest(QPointer<PromptFormModal> self, TitleSuggester *suggester,
                                                   QString text, CancellationToken token, int request, bool silent)
{
    QString title;
    std::exception_ptr error;
    // The failure is kept rather than handled here, so the staleness check below covers failures
    // as well as results.
    try {
        title = co_await suggester->generateTitle(text, token);
    } catch (...) {
        error = std::current_exception();
    }
    // Results are dropped if the form is gone, closed, or a newer request has started: when
    // request 3 returns after request 4 began, m_titleRequest is 4, and the spinner keeps running
    // for request 4.
    if (!self || self->m_closed || self->m_titleRequest != request)
        co_return;
    self->setGeneratingTitle(false);
    if (!error) {
        // A result replaces whatever title was typed.
        self->m_title->setText(title);
        co_return;
    }
    if (!silent)
        Toast::showError(self, titleFailureText(error));
}

void PromptFormModal::invalidateTitleRequest()
{
    // Bumping the number makes any result still in flight stale; then the spinner is cleared.
    ++m_titleRequest;
    if (m_titleToken)
        m_titleToken->cancel();
    setGeneratingTitle(false);
}

QCoro::Task<PromptFormModal::FolderStep> PromptFormModal::resolveFolder(AppDatabase *database,
                                                                        std::optional<QString> name,
                                                                        QString failureText)
{
    FolderStep step;
    const QString trimmed = name ? name->trimmed() : QString();
    // A blank name or a missing database returns the step as built, with no folder.
    if (trimmed.isEmpty() || !database)
        co_return step;
    // The folder field keeps 100 user-perceived characters, which can be more code units than
    // the store accepts for a name; say so rather than fail without a word.
    if (trimmed.size() > kMaxFolderNameUnits) {
        // QString::size counts UTF-16 code units: 60 emoji of two units each count as 120 and are
        // refused, even though the field shows 60 characters.
        step.ok = false;
        step.error = tr("Folder name must be 100 characters or less");
        co_return step;
    }
    try {
        // The folder is looked up by name or created; a result of none leaves the folder id unset,
        // and any exception turns into failureText.
        const std::optional<Folder> folder = co_await database->getOrCreateFolder(trimmed);
        if (folder)
            step.folderId = folder->id();
    } catch (...) {
        step.ok = false;
        step.error = failureText;
    }
    co_return step;
}

void PromptFormModal::reportEnhancedSave(const QString &savedContent)
{
    // A save is reported only after an accepted enhancement, and only when telemetry is present.
    if (!m_baseline || !m_services.telemetry)
        return;
    std::optional<InstalledModel> model;
    if (m_services.installedModel)
        model = m_services.installedModel();
    // The baseline builds the event from the saved text; without an installed model, the id
    // "unknown" is used.
    const EnhanceResultSaved event =
        m_baseline->savedAs(savedContent, model ? model->modelId : QStringLiteral("unknown"));
    m_services.telemetry->track(EnhanceResultSaved::name(), event.properties());
}

void PromptFormModal::copyPrompt()
{
    // The untrimmed text is copied; a blank prompt copies nothing and shows no toast.
    const QString text = m_prompt->toPlainText();
    if (text.trimmed().isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    Toast::showInfo(this, tr("Prompt copied to clipboard"));
}

void PromptFormModal::openEnhancement()
{
    // Only one enhancement view opens at a time, and only when the prompt has content.
    if (m_showingEnhancement || !m_hasContent)
        return;
    const QString text = m_prompt->toPlainText().trimmed();
    m_showingEnhancement = true;
    QPointer<PromptFormModal> self(this);
    EnhancementViewCallbacks callbacks;
    // Each callback holds a QPointer and does nothing once the form is gone.
    callbacks.onClose = [self] {
        if (self)
            self->leaveEnhancement();
    };
    callbacks.onAccept = [self](const QString &enhanced) {
        if (self)
            self->acceptEnhancement(enhanced);
    };
    callbacks.onSaveToLibrary = [self](const QString &enhanced) {
        if (self)
            self->saveEnhancementToLibrary(enhanced);
    };
    // Without a factory, the placeholder view is shown, wired only to onClose.
    QWidget *view = m_services.enhancementViews
                        ? m_services.enhancementViews->createEnhancementView(text, m_surface, callbacks, this)
                        : new EnhancementUnavailableView(callbacks.onClose, this);
    m_enhancementView = view;
    // The view is stacked over the form and focused, and the owner is told the enhancement view is
    // showing.
    m_stack->addWidget(view);
    m_stack->setCurrentWidget(view);
    view->setFocus(Qt::OtherFocusReason);
    if (m_callbacks.onEnhancementViewChanged)
        m_callbacks.onEnhancementViewChanged(true);
}

void PromptFormModal::leaveEnhancement()
{
    // Returns at once when no view is showing.
    if (!m_showingEnhancement)
        return;
    m_showingEnhancement = false;
    m_stack->setCurrentWidget(m_form);
    if (m_enhancementView) {
        // The view is usually in the middle of calling us; it goes once its call has returned.
        m_stack->removeWidget(m_enhancementView);
        m_enhancementView->hide();
        m_enhancementView->deleteLater();
        m_enhancementView = nullptr;
    }
    // Focus returns to the prompt box, and the owner is told the view has gone.
    m_prompt->setFocus(Qt::OtherFocusReason);
    if (m_callbacks.onEnhancementViewChanged)
        m_callbacks.onEnhancementViewChanged(false);
}

void PromptFormModal::acceptEnhancement(const QString &enhanced)
{
    // The baseline records the accepted text and surface before the text is replaced, so
    // reportEnhancedSave can use them at save time.
    m_baseline = EnhancedBaseline{enhanced, m_surface};
    // setPlainText fires textChanged, so the button actions follow the new content.
    m_prompt->setPlainText(enhanced);
    leaveEnhancement();
}

void PromptFormModal::saveEnhancementToLibrary(const QString &enhanced)
{
    // Without a repository nothing is saved.
    if (!m_services.repository)
        return;
    startDetached(runSaveToLibrary(QPointer<PromptFormModal>(this), m_services.repository, enhanced));
}

QCoro::Task<void> PromptFormModal::runSaveToLibrary(QPointer<PromptFormModal> self, PromptRepository *repository,
                                                    QString text)
{
    // A new prompt is created with the enhanced text and an empty title; the form's own fields are
    // left as they are.
    const Result<qint64> result = co_await repository->createPrompt(text, QString());
    if (!self || self->m_closed)
        co_return;
    if (result.isFailure()) {
        // On failure the enhancement view stays open; on success a toast is shown and the form
        // returns.
        Toast::showError(self, result.error().userMessage().value_or(tr("Failed to save")));
        co_return;
    }
    Toast::show(self, tr("Saved to library!"));
    self->leaveEnhancement();
}

void PromptFormModal::closeDialog()
{
    if (m_closed)
        return;
    // The form is marked closed before onClose runs, so a re-entrant close does nothing, and the
    // copy outlives the form if onClose destroys it.
    m_closed = true;
    if (m_titleToken)
        m_titleToken->cancel();
    if (m_callbacks.onClose) {
        auto onClose = m_callbacks.onClose;
        onClose();
    }
}

bool PromptFormModal::handleKey(QKeyEvent *event)
{
    // While the enhancement view is showing, keys are left to it.
    if (m_showingEnhancement)
        return false;
    if (event->key() == Qt::Key_Escape) {
        closeDialog();
        return true;
    }
    // Return with the command modifier saves; Return without it is not handled here and goes to
    // the fields.
    if (isCommand(event, Qt::Key_Return)) {
        save();
        return true;
    }
    return false;
}

void PromptFormModal::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

bool PromptFormModal::eventFilter(QObject *watched, QEvent *event)
{
    // Text fields would take Escape and Ctrl+Enter for themselves; the buttons pass them up.
    if (event->type() == QEvent::KeyPress && watched != this)
        return handleKey(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

void PromptFormModal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show schedules the work.
    if (m_firstFrameDone)
        return;
    m_firstFrameDone = true;
    QPointer<PromptFormModal> self(this);
    // A zero-delay timer runs afterFirstFrame once control is back in the event loop, after this
    // show has been handled; it does not run at all if the form is gone or closed by then.
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_closed)
            self->afterFirstFrame();
    });
}

} // namespace corvane
