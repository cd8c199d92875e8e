/*
 * Builds and drives the enhancement dialog: a header, a stack of three pages (loading,
 * side-by-side comparison, error) and two footers, all drawn from an EnhancementSession that the
 * dialog owns as a child object. The session's changed signal redraws the current page, progressed
 * updates only the word count, and resultShown or failureShown move the focus once the page has
 * switched. Every button and key ends in accept, acceptAndSave, saveToLibrary, reject, copyColumn,
 * tryAgain or changeModel. The four outcome actions report a resolution to the session and then
 * give the host its callback at most once between them. The first attempt starts on a later
 * event-loop turn after the first show.
 */
#include "enhancement/enhancement_modal.h"

#include "dialogs/controls/action_button.h"
#include "dialogs/controls/icons.h"
#include "dialogs/controls/keys.h"
#include "dialogs/controls/themed_label.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/toast.h"
#include "settings/app_theme.h"
#include "settings/mascot.h"

#include <QAccessible>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace corvane {

namespace {

// Passed to both mascots, the thinking one on the loading page and the oops one on the error page.
constexpr int kMascotSize = 64;

// An icon drawn in one text role of the look, following look changes.
class RoleIcon : public QWidget {
public:
    // A fixed square keeps layouts from stretching the icon, and NoFocus keeps Tab from stopping
    // on it.
    RoleIcon(Icon icon, TextRole role, int size, QWidget *parent = nullptr)
        : QWidget(parent), m_icon(icon), m_role(role)
    {
        setFixedSize(size, size);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up from the role on every paint, so a change of look needs only a
        // repaint.
        paintIcon(painter, rect(), m_icon, textColor(m_role));
    }
    void changeEvent(QEvent *event) override
    {
        // A palette change only schedules that repaint; the base handler still runs for every
        // event.
        if (event->type() == QEvent::PaletteChange)
            update();
        QWidget::changeEvent(event);
    }

private:
    Icon m_icon;
    TextRole m_role;
};

// Tells screen readers that the label's text changed (a live region).
void announce(QWidget *label)
{
    // Screen readers re-read the label's accessible name on NameChanged, so callers set that name
    // to the new text first.
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString charsText(const QString &text)
{
    // QString::size counts UTF-16 code units: "héllo" gives "5 chars", and a single emoji outside
    // the basic plane counts as 2.
    return QString::number(text.size()) + QStringLiteral(" chars");
}

} // namespace

EnhancementModal::EnhancementModal(Setup setup, QWidget *parent)
    : QWidget(parent), m_callbacks(std::move(setup.callbacks))
{
    setObjectName(QStringLiteral("enhancementModal"));
    setFocusPolicy(Qt::StrongFocus);
    // The session is told it can offer model settings only when the host supplied
    // onOpenModelSettings. As a child of this widget it is destroyed along with the dialog, and
    // its destructor then reports and cancels.
    m_session = new EnhancementSession({setup.prompt, setup.surface, static_cast<bool>(m_callbacks.onOpenModelSettings),
                                        setup.strategy, setup.telemetry, std::move(setup.modelId)},
                                       this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(new Divider);

    // render selects the page by casting the phase to int, so the pages must be added in
    // ModalPhase's order: loading, comparison, error.
    m_pages = new QStackedWidget;
    m_pages->addWidget(buildLoading());
    m_pages->addWidget(buildComparison());
    m_pages->addWidget(buildError());
    layout->addWidget(m_pages, 1);

    HintList trailing{{QStringLiteral("Tab"), tr("Navigate")}};
    // The Ctrl+Enter hint appears only when the host supports accept-and-save, which matches
    // handleKey ignoring that chord otherwise.
    if (m_callbacks.onAcceptAndSave)
        trailing.append({QStringLiteral("Ctrl+↵"), tr("Accept & Save")});
    trailing.append({QStringLiteral("↵"), tr("Accept")});
    m_comparisonFooter = dialogFooter({{QStringLiteral("Ctrl+S"), tr("Save")}, {QStringLiteral("Esc"), tr("Reject")}},
                                      trailing);
    m_comparisonFooter->setObjectName(QStringLiteral("comparisonFooter"));
    // Shown on the loading and error pages, where only Esc does anything because the other keys
    // need a result.
    m_plainFooter = dialogFooter({{QStringLiteral("Esc"), tr("Reject")}}, {});
    m_plainFooter->setObjectName(QStringLiteral("plainFooter"));
    layout->addWidget(m_comparisonFooter);
    layout->addWidget(m_plainFooter);

    // changed leads to a full redraw of the current page, while progressed touches only the
    // word-count label.
    connect(m_session, &EnhancementSession::changed, this, &EnhancementModal::render);
    connect(m_session, &EnhancementSession::progressed, this, &EnhancementModal::renderProgress);
    // Focus moves through focusLater, which drops the move if the phase has changed by the time it
    // runs.
    connect(m_session, &EnhancementSession::resultShown, this,
            [this] { focusLater(m_acceptButton, ModalPhase::comparison); });
    connect(m_session, &EnhancementSession::failureShown, this,
            [this] { focusLater(m_tryAgainButton, ModalPhase::error); });
    // Drawn once here so the visible page and footers match the session's phase before any signal
    // arrives.
    render();
}

EnhancementModal::~EnhancementModal() = default;

QWidget *EnhancementModal::buildHeader()
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("dialogHeader"));
    header->setFixedHeight(kHeaderHeight);
    auto *grid = new QGridLayout(header);
    grid->setContentsMargins(kDialogMarginH - 8, 0, kDialogMarginH - 8, 0);
    // Columns 0 and 2 stretch equally, so the title in column 1 stays centred whatever width the
    // back button has.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    auto *back = new ActionButton(Icon::back, tr("Back"), ActionButton::Kind::text);
    back->setObjectName(QStringLiteral("backButton"));
    back->setFocusPolicy(Qt::NoFocus);
    // Back behaves like Esc: it reports "rejected" if a result is shown and cancels a running
    // attempt.
    connect(back, &QAbstractButton::clicked, this, &EnhancementModal::reject);
    grid->addWidget(back, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);

    auto *title = new QWidget;
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new RoleIcon(Icon::enhancement, TextRole::primary, 16));
    auto *label = new ThemedLabel(tr("Enhance Prompt"), TextRole::primary, 15, QFont::DemiBold);
    label->setObjectName(QStringLiteral("dialogTitle"));
    row->addWidget(label);
    grid->addWidget(title, 0, 1, Qt::AlignCenter);
    return header;
}

QWidget *EnhancementModal::buildLoading()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("loadingView"));
    auto *column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    m_thinking = new Buddy(BuddyMood::thinking, kMascotSize);
    column->addWidget(m_thinking, 0, Qt::AlignHCenter);
    auto *status = new ThemedLabel(tr("Enhancing your prompt..."), TextRole::secondary, 14, QFont::Medium);
    status->setObjectName(QStringLiteral("loadingText"));
    // The status text never changes, so its accessible name is fixed once here.
    status->setAccessibleName(status->text());
    column->addWidget(status, 0, Qt::AlignHCenter);
    m_wordsWritten = new ThemedLabel(QString(), TextRole::hint, 12);
    m_wordsWritten->setObjectName(QStringLiteral("wordsWritten"));
    // Counting words is decoration; screen readers hear only the status above.
    m_wordsWritten->setAccessibleName(QStringLiteral(" "));
    column->addWidget(m_wordsWritten, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget *EnhancementModal::buildColumn(bool enhanced)
{
    auto *column = new QWidget;
    column->setObjectName(enhanced ? QStringLiteral("enhancedColumn") : QStringLiteral("originalColumn"));
    auto *box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);

    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    if (enhanced)
        head->addWidget(new RoleIcon(Icon::enhancement, TextRole::primary, 14));
    head->addWidget(new ThemedLabel(enhanced ? tr("Enhanced") : tr("Original"), TextRole::primary, 13, QFont::DemiBold));
    auto *chars = new ThemedLabel(QString(), TextRole::hint, 12);
    chars->setObjectName(QStringLiteral("charCount"));
    head->addWidget(chars);
    head->addStretch(1);
    auto *copy = new ActionButton(Icon::copy, tr("Copy"), ActionButton::Kind::text);
    copy->setObjectName(QStringLiteral("copyButton"));
    copy->setToolTip(enhanced ? tr("Copy enhanced prompt") : tr("Copy original prompt"));
    // Each copy button captures its own column flag, so one handler serves both columns.
    connect(copy, &QAbstractButton::clicked, this, [this, enhanced] { copyColumn(enhanced); });
    head->addWidget(copy);
    box->addLayout(head);

    auto *text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("columnText"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // With ClickFocus, Tab skips the text columns and a click still lets the user select text. The
    // event filter then keeps Enter and Esc working while a column holds the focus.
    text->setFocusPolicy(Qt::ClickFocus);
    text->installEventFilter(this);
    styleScrollBars(text);
    box->addWidget(text, 1);

    (enhanced ? m_enhancedText : m_originalText) = text;
    (enhanced ? m_enhancedChars : m_originalChars) = chars;
    return column;
}

QWidget *EnhancementModal::buildComparison()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("comparisonView"));
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(kDialogMarginH, 12, kDialogMarginH, 12);
    box->setSpacing(10);
    auto *columns = new QHBoxLayout;
    columns->setSpacing(12);
    // The original prompt goes on the left and the enhanced one on the right, each with equal
    // stretch.
    columns->addWidget(buildColumn(false), 1);
    columns->addWidget(buildColumn(true), 1);
    box->addLayout(columns, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *save = new ActionButton(Icon::folder, tr("Save to Library"));
    save->setObjectName(QStringLiteral("saveButton"));
    connect(save, &QAbstractButton::clicked, this, &EnhancementModal::saveToLibrary);
    auto *rejectButton = new ActionButton(Icon::close, tr("Reject"));
    rejectButton->setObjectName(QStringLiteral("rejectButton"));
    connect(rejectButton, &QAbstractButton::clicked, this, &EnhancementModal::reject);
    m_acceptButton = new ActionButton(Icon::success, tr("Accept"), ActionButton::Kind::primary);
    m_acceptButton->setObjectName(QStringLiteral("acceptButton"));
    connect(m_acceptButton, &QAbstractButton::clicked, this, &EnhancementModal::accept);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(rejectButton);
    buttons->addWidget(m_acceptButton);
    box->addLayout(buttons);
    return page;
}

QWidget *EnhancementModal::buildError()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("errorView"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(kDialogMarginH * 2, 12, kDialogMarginH * 2, 12);
    column->setSpacing(8);
    column->addStretch(1);
    m_oops = new Buddy(BuddyMood::oops, kMascotSize);
    column->addWidget(m_oops, 0, Qt::AlignHCenter);
    m_alertIcon = new RoleIcon(Icon::warning, TextRole::secondary, 40);
    m_alertIcon->setObjectName(QStringLiteral("alertIcon"));
    column->addWidget(m_alertIcon, 0, Qt::AlignHCenter);
    m_errorTitle = new ThemedLabel(QString(), TextRole::primary, 16, QFont::DemiBold);
    m_errorTitle->setObjectName(QStringLiteral("errorTitle"));
    column->addWidget(m_errorTitle, 0, Qt::AlignHCenter);
    m_errorMessage = new ThemedLabel(QString(), TextRole::secondary, 13);
    m_errorMessage->setObjectName(QStringLiteral("errorMessage"));
    m_errorMessage->setWordWrap(true);
    m_errorMessage->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_errorMessage);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // The retry button has no icon and is the first stop in the error page's tab order.
    m_tryAgainButton = new ActionButton(std::nullopt, tr("Try Again"), ActionButton::Kind::primary);
    m_tryAgainButton->setObjectName(QStringLiteral("tryAgainButton"));
    connect(m_tryAgainButton, &QAbstractButton::clicked, this, &EnhancementModal::tryAgain);
    m_changeModelButton = new ActionButton(Icon::settings, tr("Change Model"));
    m_changeModelButton->setObjectName(QStringLiteral("changeModelButton"));
    connect(m_changeModelButton, &QAbstractButton::clicked, this, &EnhancementModal::changeModel);
    buttons->addWidget(m_tryAgainButton);
    buttons->addWidget(m_changeModelButton);
    buttons->addStretch(1);
    column->addSpacing(6);
    column->addLayout(buttons);
    column->addStretch(1);
    setTabOrder(m_tryAgainButton, m_changeModelButton);
    return page;
}

void EnhancementModal::render()
{
    const ModalPhase phase = m_session->phase();
    // For example, the error phase selects page 2, the error view.
    m_pages->setCurrentIndex(static_cast<int>(phase));
    m_comparisonFooter->setVisible(phase == ModalPhase::comparison);
    // Exactly one footer is visible at a time: the full hint row with the comparison, the Esc-only
    // row otherwise.
    m_plainFooter->setVisible(phase != ModalPhase::comparison);
    m_thinking->setBobbing(phase == ModalPhase::loading);
    switch (phase) {
    case ModalPhase::loading:
        renderProgress();
        break;
    case ModalPhase::comparison:
        // If the session has no result, the columns keep whatever text they last showed.
        if (const auto &result = m_session->result()) {
            m_originalText->setPlainText(result->prompt);
            m_enhancedText->setPlainText(result->enhanced);
            m_originalChars->setText(charsText(result->prompt));
            m_enhancedChars->setText(charsText(result->enhanced));
        }
        break;
    case ModalPhase::error: {
        // A fun headline comes with the oops mascot. A fixed headline, such as the missing-model
        // one, gets the warning icon instead.
        const bool fun = m_session->funMessage().has_value();
        m_oops->setVisible(fun);
        m_alertIcon->setVisible(!fun);
        m_errorTitle->setText(m_session->errorHeadline());
        const QString message = m_session->errorMessage();
        // An empty message from the session still gives the user a line to read.
        m_errorMessage->setText(message.isEmpty() ? tr("Please try again.") : message);
        // Accessible names are set before the announcements so screen readers read the new text
        // and not the previous error.
        m_errorTitle->setAccessibleName(m_errorTitle->text());
        m_errorMessage->setAccessibleName(m_errorMessage->text());
        announce(m_errorTitle);
        announce(m_errorMessage);
        // The session shows Change Model only when the host can open settings and the failure
        // points at the model.
        m_changeModelButton->setVisible(m_session->showModelSettingsAction());
        break;
    }
    }
}

void EnhancementModal::renderProgress()
{
    const int words = m_session->wordsWritten();
    // Hidden until the first word arrives. For example, 1 gives "1 word written" and 3 gives "3
    // words written".
    m_wordsWritten->setVisible(words >= 1);
    m_wordsWritten->setText(QString::number(words) + (words == 1 ? tr(" word") : tr(" words")) + tr(" written"));
}

void EnhancementModal::focusLater(QWidget *target, ModalPhase phase)
{
    // The QPointer skips a target that has been deleted, and the phase check skips the move if,
    // say, a retry has already put the dialog back into loading.
    QPointer<QWidget> guard(target);
    QTimer::singleShot(0, this, [this, guard, phase] {
        if (guard && m_session->phase() == phase)
            guard->setFocus(Qt::OtherFocusReason);
    });
}

void EnhancementModal::call(const std::function<void()> &action)
{
    // An empty callback is skipped silently, so hosts may leave any of them unset.
    if (action) {
        // A copy: the host's callback may close this dialog and destroy the stored function.
        auto run = action;
        run();
    }
}

void EnhancementModal::call(const std::function<void(const QString &)> &action, const QString &text)
{
    if (action) {
        // Copied for the same reason as in the other overload.
        auto run = action;
        run(text);
    }
}

bool EnhancementModal::takeOutcome()
{
    // True only on the first call. For example, after a first Enter has accepted, a second Enter
    // pressed before the host closes the dialog gets false and does nothing.
    return !std::exchange(m_outcomeGiven, true);
}

void EnhancementModal::accept()
{
    // The result is checked before takeOutcome so that an action pressed with no result does not
    // use up the one outcome.
    if (!m_session->result() || !takeOutcome())
        return;
    // The text is copied out first so the host receives it even if the callback ends up tearing
    // down the session.
    const QString text = m_session->result()->enhanced;
    // Reported before the host's callback runs, while the session is still in the comparison phase
    // that resolve requires.
    m_session->resolve(QStringLiteral("accepted"));
    call(m_callbacks.onAccept, text);
}

void EnhancementModal::acceptAndSave()
{
    // Without an onAcceptAndSave callback, this returns before taking the outcome, so a plain
    // accept can still follow.
    if (!m_session->result() || !m_callbacks.onAcceptAndSave || !takeOutcome())
        return;
    const QString text = m_session->result()->enhanced;
    m_session->resolve(QStringLiteral("accepted_saved"));
    call(m_callbacks.onAcceptAndSave, text);
}

void EnhancementModal::saveToLibrary()
{
    if (!m_session->result() || !takeOutcome())
        return;
    const QString text = m_session->result()->enhanced;
    m_session->resolve(QStringLiteral("saved"));
    call(m_callbacks.onSaveToLibrary, text);
}

void EnhancementModal::reject()
{
    // Reject works in every phase. resolve sends nothing unless a result is shown, and abandon
    // stops any attempt that is still running.
    if (!takeOutcome())
        return;
    m_session->resolve(QStringLiteral("rejected"));
    m_session->abandon();
    call(m_callbacks.onClose);
}

void EnhancementModal::copyColumn(bool enhanced)
{
    const auto &result = m_session->result();
    if (!result)
        return;
    // The flags only feed the later enhance_resolved event. Copying takes no outcome, so it can be
    // repeated and the dialog stays open.
    m_session->markCopied(enhanced);
    QGuiApplication::clipboard()->setText(enhanced ? result->enhanced : result->prompt);
    Toast::showInfo(this, tr("Prompt copied to clipboard"));
}

void EnhancementModal::tryAgain()
{
    // The session ignores this unless it is in the error phase and has not been abandoned.
    m_session->tryAgain();
}

void EnhancementModal::changeModel()
{
    // Takes no outcome and reports no resolution. After the abandon, tryAgain is refused.
    m_session->abandon();
    call(m_callbacks.onOpenModelSettings);
}

bool EnhancementModal::handleKey(QKeyEvent *event)
{
    // Enter and Ctrl+S only do something once a result is shown; Esc does something in every
    // phase.
    const bool hasResult = m_session->result().has_value();
    // Keys act on key-down only: a held Enter repeats, and each repeat would be one more paste.
    // The repeats of the dialog's own keys are swallowed, so the focused control does not act
    // on them either.
    if (event->isAutoRepeat()) {
        // Without a result, a repeated Enter returns false and is handled as usual.
        const bool ours = event->key() == Qt::Key_Escape || (hasResult && (isEnterKey(event) || isCommand(event, Qt::Key_S)));
        return ours;
    }
    // Esc always rejects, even during loading and on the error page.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    // Checked before plain Enter, which would otherwise catch Ctrl+Enter too. Without
    // onAcceptAndSave, Ctrl+Enter falls through to a plain accept.
    if (isEnterKey(event) && hasCommandModifier(event) && hasResult && m_callbacks.onAcceptAndSave) {
        acceptAndSave();
        return true;
    }
    if (isEnterKey(event) && hasResult) {
        accept();
        return true;
    }
    if (isCommand(event, Qt::Key_S) && hasResult) {
        saveToLibrary();
        return true;
    }
    // Anything else goes to the default handling, for instance arrow keys or Ctrl+C in a text
    // column.
    return false;
}

void EnhancementModal::keyPressEvent(QKeyEvent *event)
{
    // Keys that handleKey does not take go to QWidget's default handling.
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

bool EnhancementModal::eventFilter(QObject *watched, QEvent *event)
{
    // A clicked-into text column would otherwise keep Enter and Esc for itself.
    if ((watched == m_originalText || watched == m_enhancedText) && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

void EnhancementModal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show starts an attempt; hiding and showing the dialog again changes nothing.
    if (m_started)
        return;
    m_started = true;
    // Taking the focus routes the first key presses to keyPressEvent.
    setFocus(Qt::OtherFocusReason);
    QPointer<EnhancementModal> self(this);
    // The start is deferred so the dialog can appear before the strategy is called. The QPointer
    // skips the start if the dialog is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_session->start();
    });
}

} // namespace corvane
