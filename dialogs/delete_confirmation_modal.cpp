/*
 * Builds a centred confirmation panel (trash badge, heading, quoted title, warning, Cancel and
 * Delete buttons, key hint) and runs the delete asynchronously. confirmDelete starts a detached
 * coroutine that awaits the repository's deletePrompt, then reports through toasts, telemetry and
 * onDeleted. The coroutine can outlive the panel, so it holds a QPointer and a closed check;
 * close() sets m_closed, which makes a late result be dropped. Escape and Enter are read in
 * keyPressEvent, which the panel receives because it takes focus on first show.
 */
#include "dialogs/delete_confirmation_modal.h"

#include "core/async.h"
#include "dialogs/controls/action_button.h"
#include "dialogs/controls/icons.h"
#include "dialogs/controls/keys.h"
#include "dialogs/controls/themed_label.h"
#include "dialogs/toast.h"
#include "library/prompt_repository.h"
#include "settings/app_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kBadgeSize = 56;
constexpr int kBadgeIconSize = 26;
constexpr QRgb kDestructive = 0xFFFF453A;
// The widest the title line may be: the quoted title is elided to fit it, and the label's maximum
// width is capped to it.
constexpr int kContentWidth = 420;

class TrashBadge : public QWidget {
public:
    TrashBadge() { setFixedSize(kBadgeSize, kBadgeSize); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A translucent fill behind the icon, within the badge's rounded square.
        painter.setBrush(QColor::fromRgba(0x24FF453A));
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
        const QRectF icon((width() - kBadgeIconSize) / 2.0, (height() - kBadgeIconSize) / 2.0, kBadgeIconSize,
                          kBadgeIconSize);
        paintIcon(painter, icon, Icon::trash, QColor::fromRgba(kDestructive));
    }
};

QCoro::Task<void> runDelete(QPointer<DeleteConfirmationModal> dialog, PromptRepository *repository,
                            TelemetrySink *telemetry, qint64 id, std::function<bool()> closed,
                            std::function<void()> onDeleted)
{
    // Suspends until the repository finishes; the dialog may have been destroyed or closed by
    // then.
    const Result<qint64> result = co_await repository->deletePrompt(id);
    // The dialog is checked before anything touches it: a null pointer means it was destroyed, and
    // `closed` covers a dialog that still exists but has been closed.
    if (!dialog || closed())
        co_return;
    if (result.isFailure()) {
        // Shows the error's user message when it has one, otherwise a generic text.
        Toast::showError(dialog, result.error().userMessage().value_or(QObject::tr("Failed to delete")));
        co_return;
    }
    // Telemetry is optional and is skipped when no sink was given.
    if (telemetry)
        telemetry->track(QStringLiteral("prompt_deleted"));
    Toast::show(dialog, QObject::tr("Deleted"));
    // onDeleted runs last, after the toast is already shown on the dialog.
    if (onDeleted)
        onDeleted();
}
} // namespace

DeleteConfirmationModal::DeleteConfirmationModal(Prompt prompt, Actions actions, const PromptDialogServices &services,
                                                 QWidget *parent)
    : QWidget(parent), m_prompt(std::move(prompt)), m_actions(std::move(actions)), m_services(services)
{
    setObjectName(QStringLiteral("deleteConfirmationModal"));
    setFocusPolicy(Qt::StrongFocus);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->addStretch(1);

    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(new TrashBadge, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *heading = new ThemedLabel(tr("Delete Prompt?"), TextRole::primary, 18, QFont::DemiBold);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    column->addSpacing(8);
    m_title = new ThemedLabel(QString(), TextRole::secondary, 14, QFont::Medium);
    m_title->setObjectName(QStringLiteral("deleteTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    // The title is cut inside its quotes, so the closing quote stays after the ellipsis.
    const QFontMetrics metrics(m_title->font());
    const QString quote = QStringLiteral("\"");
    // Two quote widths and 4 px are reserved so the quoted result fits kContentWidth. With a 5 px
    // quote, the title is cut to 420 - 10 - 4 = 406 px.
    const QString cut = metrics.elidedText(m_prompt.title(), Qt::ElideRight,
                                           kContentWidth - 2 * metrics.horizontalAdvance(quote) - 4);
    m_title->setText(quote + cut + quote);
    // A tooltip is added only when the title was cut, so a short title has none.
    if (cut != m_prompt.title())
        m_title->setToolTip(m_prompt.title());
    m_title->setMaximumWidth(kContentWidth);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    auto *warning = new ThemedLabel(tr("This action cannot be undone."), TextRole::tertiary, 13);
    warning->setAlignment(Qt::AlignCenter);
    column->addWidget(warning);
    column->addSpacing(22);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto *cancel = new ActionButton(std::nullopt, tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFixedWidth(128);
    auto *confirm = new ActionButton(Icon::trash, tr("Delete"), ActionButton::Kind::danger);
    confirm->setObjectName(QStringLiteral("deleteButton"));
    confirm->setFixedWidth(128);
    // Cancel goes through close() so m_closed is set before onClose runs.
    connect(cancel, &QAbstractButton::clicked, this, [this] { close(); });
    connect(confirm, &QAbstractButton::clicked, this, [this] { confirmDelete(); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addSpacing(16);
    auto *hint = new ThemedLabel(tr("Press Enter to delete, Esc to cancel"), TextRole::hint, 12);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);

    outer->addLayout(column);
    outer->addStretch(1);
}

DeleteConfirmationModal::~DeleteConfirmationModal()
{
    m_closed = true;
}

QString DeleteConfirmationModal::shownTitle() const
{
    return m_title->shownText();
}

void DeleteConfirmationModal::confirmDelete()
{
    // Without a repository, Enter and Delete do nothing.
    if (!m_services.repository)
        return;
    QPointer<DeleteConfirmationModal> self(this);
    // Checks the pointer before reading m_closed, so a destroyed dialog counts as closed.
    auto closed = [self] { return !self || self->m_closed; };
    // The task runs on without being awaited; the prompt id, the services and onDeleted are
    // captured now.
    startDetached(runDelete(self, m_services.repository, m_services.telemetry, m_prompt.id(), closed,
                            m_actions.onDeleted));
}

void DeleteConfirmationModal::close()
{
    m_closed = true;
    if (m_actions.onClose) {
        // Calls a copy, so the callable survives even if onClose destroys this dialog and its
        // Actions.
        auto onClose = m_actions.onClose;
        onClose();
    }
}

void DeleteConfirmationModal::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Ctrl+Enter and Meta+Enter go on to the base handler, so they are not taken as a delete.
    if (isEnterKey(event) && !hasCommandModifier(event)) {
        confirmDelete();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DeleteConfirmationModal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Takes focus only on the first show; later shows leave focus where it is.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace corvane
