/*
 * Builds the read-only preview of one prompt: a back button in the header, the selectable title, a
 * row for the folder chip, the read-only content, and Copy, Edit and Delete buttons. Every button
 * and shortcut goes through call(), which runs the matching Actions entry from a copy. handleKey
 * holds the shortcuts, and it is reached both from the dialog's own key events and from an event
 * filter on the content box. When a library is given and the prompt has a folder, the folder
 * provider is watched, and showFolder rebuilds the chip whenever the folder's name changes.
 */
#include "dialogs/preview_prompt_modal.h"

#include "dialogs/controls/action_button.h"
#include "dialogs/controls/folder_chip.h"
#include "dialogs/controls/key_hint.h"
#include "dialogs/controls/keys.h"
#include "dialogs/controls/themed_label.h"
#include "dialogs/dialog_frame.h"
#include "library/library_providers.h"
#include "settings/app_theme.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

PreviewPromptModal::PreviewPromptModal(Prompt prompt, Actions actions, const PromptDialogServices &services,
                                       QWidget *parent)
    : QWidget(parent), m_prompt(std::move(prompt)), m_actions(std::move(actions)), m_library(services.library)
{
    setObjectName(QStringLiteral("previewPromptModal"));
    setFocusPolicy(Qt::StrongFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *back = new ActionButton(Icon::back, tr("Back"), ActionButton::Kind::text);
    back->setObjectName(QStringLiteral("backButton"));
    // The back button takes no focus; Escape and Left do the same thing from the keyboard.
    back->setFocusPolicy(Qt::NoFocus);
    connect(back, &QAbstractButton::clicked, this, [this] { call(m_actions.onClose); });
    // The header gets only a back button, and its right slot stays empty.
    layout->addWidget(dialogHeader(back, tr("Preview"), nullptr));
    layout->addWidget(new Divider);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(kDialogMarginH, 14, kDialogMarginH, 12);
    body->setSpacing(10);
    auto *title = new ThemedLabel(m_prompt.title(), TextRole::primary, 20, QFont::DemiBold);
    title->setObjectName(QStringLiteral("previewTitle"));
    title->setWordWrap(true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A title of one long unbroken word must not widen the dialog beyond the window.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    body->addWidget(title);

    m_chipRow = new QHBoxLayout;
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    // The row starts with only a stretch, so the chip that is later inserted at index 0 sits at
    // the left.
    m_chipRow->addStretch(1);
    body->addLayout(m_chipRow);

    m_content = new QPlainTextEdit;
    m_content->setObjectName(QStringLiteral("previewContent"));
    m_content->setReadOnly(true);
    // Mouse selection and Ctrl+C only: arrow keys and Enter stay the preview's shortcuts.
    m_content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // ClickFocus keeps the box out of the Tab chain; once the user clicks into it, the event
    // filter keeps the shortcuts working.
    m_content->setFocusPolicy(Qt::ClickFocus);
    m_content->setPlainText(m_prompt.content());
    m_content->installEventFilter(this);
    styleScrollBars(m_content);
    body->addWidget(m_content, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *copy = new ActionButton(Icon::copy, tr("Copy"), ActionButton::Kind::primary);
    copy->setObjectName(QStringLiteral("copyButton"));
    auto *edit = new ActionButton(Icon::edit, tr("Edit"));
    edit->setObjectName(QStringLiteral("editButton"));
    auto *remove = new ActionButton(Icon::trash, tr("Delete"), ActionButton::Kind::destructive);
    remove->setObjectName(QStringLiteral("deleteButton"));
    connect(copy, &QAbstractButton::clicked, this, [this] { call(m_actions.onUse); });
    connect(edit, &QAbstractButton::clicked, this, [this] { call(m_actions.onEdit); });
    connect(remove, &QAbstractButton::clicked, this, [this] { call(m_actions.onDelete); });
    for (auto *button : {copy, edit, remove}) {
        button->setFullWidth(true);
        buttons->addWidget(button);
    }
    body->addLayout(buttons);
    layout->addLayout(body, 1);

    layout->addWidget(dialogFooter({{QStringLiteral("↵"), tr("Copy")},
                                    {QStringLiteral("Ctrl+E"), tr("Edit")},
                                    {QStringLiteral("Ctrl+⌫"), tr("Delete")}},
                                   {{QStringLiteral("←"), tr("Back")}, {QStringLiteral("Esc"), tr("Close")}}));

    // Without a library or a folder id, the chip row stays empty and the provider is not watched.
    if (m_library && m_prompt.folderId()) {
        auto &folder = m_library->promptFolderProvider(m_prompt.id());
        connect(&folder, &Observable::changed, this, &PreviewPromptModal::showFolder);
        showFolder();
    }
}

QString PreviewPromptModal::shownFolderName() const
{
    return m_chip ? m_chip->name() : QString();
}

void PreviewPromptModal::showFolder()
{
    auto &value = m_library->promptFolderProvider(m_prompt.id());
    std::optional<Folder> folder;
    if (value.hasValue())
        folder = value.value();
    const QString current = shownFolderName();
    // Only the name is compared: when the name is unchanged the current chip stays, so a provider
    // change that leaves the name alone does no work.
    if (folder && folder->name() == current)
        return;
    // Otherwise the chip is rebuilt: moving the prompt from Work to Home deletes the Work chip and
    // inserts a Home one, and a provider with no value leaves the row empty.
    delete m_chip;
    m_chip = nullptr;
    if (folder) {
        auto *chip = new FolderChip(*folder, 11);
        chip->setObjectName(QStringLiteral("folderChip"));
        m_chipRow->insertWidget(0, chip);
        m_chip = chip;
    }
}

void PreviewPromptModal::call(const std::function<void()> &action)
{
    // An empty action is skipped, so a button or key without a handler does nothing.
    if (action) {
        // A copy: the action may close this dialog and destroy the stored function.
        auto run = action;
        run();
    }
}

bool PreviewPromptModal::handleKey(QKeyEvent *event)
{
    // Escape, or Left without the command modifier, goes back; Left with the command modifier is
    // left to the base class.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Left && !hasCommandModifier(event))) {
        call(m_actions.onClose);
        return true;
    }
    // Plain Enter copies; Enter with the command modifier falls through and is not one of these
    // shortcuts.
    if (isEnterKey(event) && !hasCommandModifier(event)) {
        call(m_actions.onUse);
        return true;
    }
    if (isCommand(event, Qt::Key_E)) {
        call(m_actions.onEdit);
        return true;
    }
    if (isCommand(event, Qt::Key_Backspace)) {
        call(m_actions.onDelete);
        return true;
    }
    // Unhandled keys return false, so the caller lets them travel on.
    return false;
}

void PreviewPromptModal::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

bool PreviewPromptModal::eventFilter(QObject *watched, QEvent *event)
{
    // The content box would take Left and Enter for itself once clicked into.
    if (watched == m_content && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

void PreviewPromptModal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is taken on the first show only; a re-show keeps the current focus.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace corvane
