/*
 * Covers its parent window with a dimmed layer and centres a card on it, holding a text field, a
 * note line, a length counter, Cancel and Send. open() reuses a modal that is already showing, and
 * the constructor builds, places and focuses a new one. While the modal lives, it watches the
 * parent's resizes to place itself again. send() locks the controls and starts a detached
 * coroutine that submits the text; on success the modal finishes and a toast thanks the user, on
 * failure the note shows the reason. dismiss() and finish() take effect once: the modal hides,
 * hands focus back, emits closed and deletes itself later.
 */
#include "online/feedback_modal.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/telemetry.h"
#include "dialogs/controls/action_button.h"
#include "dialogs/controls/icons.h"
#include "dialogs/controls/themed_label.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/toast.h"
#include "online/feedback_service.h"
#include "settings/app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {
constexpr int kCardRadius = 12;
constexpr int kCardPadding = 20;
constexpr int kWindowMargin = 16;
constexpr int kFieldLines = 5;
constexpr int kButtonWidth = 96;
constexpr int kSpinnerSize = 14;
// With 40 ms steps of 30 degrees, the spinner makes a full turn in 12 steps, or 480 ms.
constexpr int kSpinnerStepMs = 40;
constexpr int kSpinnerStepDegrees = 30;
// Alpha out of 255 for the black layer painted over the parent window.
constexpr int kScrimAlpha = 110;
const QColor kErrorRed = QColor(0xEF, 0x44, 0x44);

// The rounded card on the surface colour, outlined in the border colour.
class FeedbackCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeColors &c = currentColors();
        painter.setPen(QPen(c.border, 1));
        painter.setBrush(c.surface);
        // The half-pixel inset keeps the 1-pixel antialiased outline inside the widget, so its
        // edges are not cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    }
};

// "Send", which shows a small turning spinner in place of its label while sending.
class SendButton : public ActionButton {
public:
    SendButton() : ActionButton(std::nullopt, QStringLiteral("Send"), Kind::primary)
    {
        m_spin.setInterval(kSpinnerStepMs);
        QObject::connect(&m_spin, &QTimer::timeout, this, [this] {
            // The angle wraps at 360: after 330 the next step gives 0.
            m_angle = (m_angle + kSpinnerStepDegrees) % 360;
            update();
        });
    }

    void setBusy(bool busy)
    {
        // A repeated call returns early, so the timer is neither restarted nor stopped twice.
        if (busy == m_busy)
            return;
        m_busy = busy;
        // The label is emptied so the spinner drawn in paintEvent stands alone on the button.
        setText(busy ? QString() : QStringLiteral("Send"));
        busy ? m_spin.start() : m_spin.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ActionButton::paintEvent(event);
        if (!m_busy)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 14-pixel square centred in the button; for a 96 by 32 button it starts at x 41, y 9.
        const QRectF arc((width() - kSpinnerSize) / 2.0, (height() - kSpinnerSize) / 2.0, kSpinnerSize, kSpinnerSize);
        painter.setPen(QPen(currentColors().surface, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree. A start of minus the angle moves the
        // 100-degree arc clockwise as m_angle grows.
        painter.drawArc(arc, -m_angle * 16, 100 * 16);
    }

private:
    QTimer m_spin;
    int m_angle = 0;
    bool m_busy = false;
};
} // namespace

FeedbackModal *FeedbackModal::open(FeedbackService &service, TelemetrySink *telemetry, const QString &surface,
                                   QWidget *over)
{
    if (!over)
        return nullptr;
    // Only a direct child that has not finished counts. A finished one still waiting for
    // deleteLater is passed over, and a new modal is made.
    if (auto *shown = over->findChild<FeedbackModal *>(QString(), Qt::FindDirectChildrenOnly); shown && !shown->m_finished) {
        shown->raise();
        shown->m_field->setFocus(Qt::OtherFocusReason);
        return shown;
    }
    return new FeedbackModal(service, telemetry, surface, over);
}

FeedbackModal::FeedbackModal(FeedbackService &service, TelemetrySink *telemetry, QString surface, QWidget *over)
    : QWidget(over), m_service(service), m_telemetry(telemetry), m_surface(std::move(surface))
{
    setObjectName(QStringLiteral("FeedbackModal"));
    // Taken before the field grabs focus, so finish() can hand focus back to it.
    m_returnFocus = QApplication::focusWidget();
    // Deletion comes only from finish() through deleteLater, never from a close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);

    m_card = new FeedbackCard(this);
    m_card->setObjectName(QStringLiteral("feedbackCard"));
    auto *column = new QVBoxLayout(m_card);
    // The card's right margin is 6 pixels smaller so the close button sits nearer the edge. The
    // body adds those 6 back, giving the field and buttons 20 pixels on the right.
    column->setContentsMargins(kCardPadding, 14, kCardPadding - 6, kCardPadding);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    auto *title = new ThemedLabel(QStringLiteral("Send Feedback"), TextRole::primary, 16, QFont::DemiBold);
    title->setObjectName(QStringLiteral("feedbackTitle"));
    auto *close = new ActionButton(Icon::close, QString(), ActionButton::Kind::text);
    close->setObjectName(QStringLiteral("feedbackClose"));
    close->setToolTip(QStringLiteral("Close (Esc)"));
    // Clicking close never takes focus from the field; Esc does the same thing from the keyboard.
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QAbstractButton::clicked, this, [this] { dismiss(); });
    titleRow->addWidget(title, 1);
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(0, 0, kCardPadding - 14, 0);
    body->setSpacing(6);
    m_field = new QPlainTextEdit;
    m_field->setObjectName(QStringLiteral("feedbackField"));
    m_field->setPlaceholderText(QStringLiteral("What's on your mind?"));
    // Tab moves focus to the buttons instead of typing a tab character.
    m_field->setTabChangesFocus(true);
    styleScrollBars(m_field);
    const QFontMetrics metrics(m_field->font());
    // Five text lines plus the document margin on both sides plus 8; with line spacing 16 and
    // margin 4 that is 80 + 8 + 8 = 96 pixels.
    m_field->setFixedHeight(metrics.lineSpacing() * kFieldLines + 2 * int(m_field->document()->documentMargin()) + 8);
    // Through eventFilter, Esc and Ctrl or Meta with Enter pressed in the field reach
    // keyPressEvent instead of the editor.
    m_field->installEventFilter(this);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // An edit answers the last failure: the note goes until the next send.
        if (m_noteIsError && !m_sending && m_service.isOn())
            m_note->clear();
        refresh();
    });
    body->addWidget(m_field);

    auto *below = new QHBoxLayout;
    QFont small = font();
    small.setPixelSize(12);
    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("feedbackNote"));
    m_note->setFont(small);
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_counter = new QLabel;
    m_counter->setObjectName(QStringLiteral("feedbackCounter"));
    m_counter->setFont(small);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Wide enough for the longest count, so the figure never shifts or gets cut.
    m_counter->setMinimumWidth(QFontMetrics(small).horizontalAdvance(QStringLiteral("00000 / 5000")));
    below->addWidget(m_note, 1);
    below->addWidget(m_counter, 0, Qt::AlignTop);
    body->addLayout(below);
    body->addSpacing(6);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new ActionButton(std::nullopt, QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("feedbackCancel"));
    m_cancel->setFixedWidth(kButtonWidth);
    m_send = new SendButton;
    m_send->setObjectName(QStringLiteral("feedbackSend"));
    m_send->setFixedWidth(kButtonWidth);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { dismiss(); });
    connect(m_send, &QAbstractButton::clicked, this, [this] { send(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    body->addLayout(buttons);
    column->addLayout(body, 1);

    // When the service is off, the note explains why in the normal colour and stays, since an edit
    // clears only error notes. refresh() keeps Send disabled.
    if (!m_service.isOn()) {
        m_note->setText(FeedbackService::offText());
        m_noteIsError = false;
    }

    // The parent's resizes re-place the layer and card; finish() removes this filter.
    over->installEventFilter(this);
    refresh();
    followLook(this, [this] { recolour(); });
    place();
    show();
    raise();
    m_field->setFocus(Qt::OtherFocusReason);
    track(QStringLiteral("feedback_opened"), {{QStringLiteral("surface"), m_surface}});
}

QString FeedbackModal::trimmedText() const
{
    return m_field->toPlainText().trimmed();
}

QString FeedbackModal::errorText() const
{
    return m_note->text();
}

void FeedbackModal::place()
{
    QWidget *over = parentWidget();
    setGeometry(over->rect());
    // The card keeps kWindowMargin on each side; in a 500-pixel-wide window it is at most 468
    // wide, and never wider than maxWidth.
    const int width = std::min(maxWidth, over->width() - 2 * kWindowMargin);
    // As tall as its content needs, within the limit and the window.
    const int wanted = m_card->layout()->hasHeightForWidth() ? m_card->layout()->heightForWidth(width)
                                                              : m_card->sizeHint().height();
    const int height = std::min({maxHeight, over->height() - 2 * kWindowMargin, wanted});
    m_card->setGeometry((over->width() - width) / 2, (over->height() - height) / 2, width, height);
}

void FeedbackModal::refresh()
{
    // The counter counts the untrimmed text, while Send only needs the trimmed text to be
    // non-empty. At 5001 characters against a limit of 5000 the counter turns red and Send is
    // disabled.
    const int length = int(m_field->toPlainText().size());
    const bool tooLong = length > FeedbackService::maxLength;
    m_counter->setText(QStringLiteral("%1 / %2").arg(length).arg(FeedbackService::maxLength));
    recolour();
    m_send->setEnabled(!m_sending && m_service.isOn() && !trimmedText().isEmpty() && !tooLong);
    m_cancel->setEnabled(!m_sending);
    // The field is read-only while sending, so the text cannot change under the request.
    m_field->setReadOnly(m_sending);
}

void FeedbackModal::recolour()
{
    const QColor tertiary = currentColors().textTertiary;
    // Over the limit nothing is cut away: the counter turns red and the user shortens the text.
    const bool tooLong = m_field->toPlainText().size() > FeedbackService::maxLength;
    m_counter->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(tooLong ? kErrorRed : tertiary)));
    m_note->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(m_noteIsError ? kErrorRed : tertiary)));
}

void FeedbackModal::showError(const QString &text)
{
    m_noteIsError = true;
    m_note->setText(text);
    refresh();
    // Placed again because a wrapped error message can make the card need more height.
    place();
}

void FeedbackModal::track(const QString &event, const QVariantMap &properties)
{
    if (m_telemetry)
        m_telemetry->track(event, properties);
}

void FeedbackModal::send()
{
    const QString text = trimmedText();
    // Checking isEnabled makes the Ctrl+Enter path obey the same rules as the button: service on,
    // not too long.
    if (m_sending || m_finished || text.isEmpty() || !m_send->isEnabled())
        return;
    m_sending = true;
    // The cast holds because m_send is always built as a SendButton in the constructor.
    static_cast<SendButton *>(m_send)->setBusy(true);
    m_note->clear();
    refresh();
    // The coroutine gets a QPointer and copies of the values, not this, so it can outlive the
    // modal; self reads null once the modal is deleted.
    startDetached([](QPointer<FeedbackModal> self, FeedbackService *service, TelemetrySink *telemetry,
                     QString surface, QString text) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await service->submit(text);
        } catch (...) {
            // Every exception is caught here, so the outcome is always recorded and the controls
            // always unlocked.
            failure = std::current_exception();
        }
        const QVariantMap outcome{{QStringLiteral("surface"), surface},
                                  {QStringLiteral("outcome"), failure ? QStringLiteral("failed") : QStringLiteral("sent")}};
        // Recorded even when the card has gone meanwhile: the submission finished either way.
        if (self)
            self->track(QStringLiteral("feedback_submitted"), outcome);
        else if (telemetry)
            telemetry->track(QStringLiteral("feedback_submitted"), outcome);
        if (!self)
            co_return;
        self->m_sending = false;
        static_cast<SendButton *>(self->m_send)->setBusy(false);
        if (!failure) {
            self->m_submitted = true;
            // The window is taken before finish(), so the toast goes to the window the modal was
            // shown over.
            QWidget *window = self->window();
            self->finish();
            Toast::show(window, QStringLiteral("Thanks for your feedback!"));
            co_return;
        }
        QString reason = QStringLiteral("The feedback could not be sent.");
        try {
            // Rethrowing reads an AppException's user message, or else its plain message. Any
            // other exception keeps the generic text.
            std::rethrow_exception(failure);
        } catch (const AppException &error) {
            reason = error.userMessage().value_or(error.message());
        } catch (...) {
        }
        // The user may have dismissed the modal during the send. It then still exists until
        // deleteLater runs, but gets no error.
        if (self->m_finished)
            co_return;
        self->showError(reason);
        self->m_field->setFocus(Qt::OtherFocusReason);
        Toast::showError(self->window(), QStringLiteral("Couldn't send feedback — please try again"));
    }(this, &m_service, m_telemetry, m_surface, text));
}

void FeedbackModal::dismiss()
{
    if (m_finished)
        return;
    // A dismissal after a successful send is not recorded. had_draft tells whether the trimmed
    // text was non-empty.
    if (!m_submitted)
        track(QStringLiteral("feedback_dismissed"),
              {{QStringLiteral("surface"), m_surface}, {QStringLiteral("had_draft"), !trimmedText().isEmpty()}});
    finish();
}

void FeedbackModal::finish()
{
    // The guard lets dismiss, a successful send and repeated Esc all reach this point without
    // hiding or emitting twice.
    if (m_finished)
        return;
    m_finished = true;
    if (QWidget *over = parentWidget())
        over->removeEventFilter(this);
    hide();
    // Focus goes back only to a widget that is still set and visible.
    if (m_returnFocus && m_returnFocus->isVisible())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    emit closed();
    deleteLater();
}

void FeedbackModal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor scrim = Qt::black;
    scrim.setAlpha(kScrimAlpha);
    painter.fillRect(rect(), scrim);
}

void FeedbackModal::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Either Ctrl or Meta together with Return or Enter sends.
    if (enter && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        send();
        event->accept();
        return;
    }
    // Nothing typed here reaches the palette underneath.
    event->accept();
}

bool FeedbackModal::eventFilter(QObject *watched, QEvent *event)
{
    // The filter does not consume the resize, so the parent still handles it after place().
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (key->key() == Qt::Key_Escape || (enter && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))) {
            keyPressEvent(key);
            // Consuming the key keeps the editor from adding a newline for Ctrl+Enter, and keeps
            // Esc from being handled twice.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane
