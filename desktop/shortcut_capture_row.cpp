/*
 * Shows one global shortcut in settings and records a new combination for it. A click on the chip
 * starts recording: the chip switches to its outlined look, the hidden KeyRecorder listens, and
 * the controller is asked to suspend the hotkeys. Each recorded key goes through handleRecorded,
 * which cancels, ignores or commits. stopRecording runs first in each of these cases and returns
 * the controller remembered at the start; a detached commit or cancel task then resumes the
 * hotkeys and emits recordingFinished. Hiding, window deactivation and destruction end a recording
 * through the same stopRecording and resume steps.
 */
#include "desktop/shortcut_capture_row.h"

#include "core/async.h"
#include "desktop/hid_keys.h"
#include "desktop/key_recorder.h"
#include "desktop/shortcut_controller.h"
#include "settings/app_theme.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <exception>

namespace corvane {

namespace {

constexpr int chipHeight = 28;
constexpr qreal chipRadius = 6.0;

// Suspension is started without waiting from startRecording; a controller deleted in the meantime
// makes it do nothing.
QCoro::Task<void> suspendFor(QPointer<ShortcutController> controller)
{
    if (controller)
        co_await controller->suspendHotkeys();
}

// Resuming registers every combination again; one that another program took meanwhile is the
// same failure a rebind reports, so the user hears of it the same way. Without a notifier it is
// passed on.
QCoro::Task<void> resumeFor(QPointer<ShortcutController> controller, ShortcutNotifier notify)
{
    // A controller already deleted has nothing to resume.
    if (!controller)
        co_return;
    try {
        co_await controller->resumeHotkeys();
    } catch (const ShortcutRegistrationException &) {
        // With an empty notifier, as the destructor passes, the failure leaves the task instead of
        // being shown.
        if (!notify)
            throw;
        notify(ShortcutNotice::error, ShortcutRegistrationException::text());
    }
}

// Runs apart from the row: the row may be gone by the time the controller answers, and the
// shortcuts must be resumed all the same.
QCoro::Task<void> commit(QPointer<ShortcutController> controller, ShortcutBinding binding, ShortcutNotifier notify,
                         QPointer<ShortcutCaptureRow> row)
{
    // Holds any other exception until the shortcuts are resumed, so an unexpected failure in
    // rebind does not skip the resume.
    std::exception_ptr passOn;
    try {
        // With no controller nothing is committed, but the resume and the signal below still
        // happen.
        if (controller)
            co_await controller->rebind(binding.action(), binding);
    } catch (const ShortcutValidationException &refused) {
        if (notify)
            notify(ShortcutNotice::warning, refused.message());
    } catch (const ShortcutRegistrationException &) {
        if (notify)
            notify(ShortcutNotice::error, ShortcutRegistrationException::text());
    } catch (...) {
        passOn = std::current_exception();
    }
    // Resumed whatever the rebind's outcome: after success it registers the new combination, after
    // a registration failure the previous ones the service put back.
    co_await resumeFor(controller, notify);
    // The row may have been destroyed while this task waited; the QPointer is then null and no
    // signal is sent.
    if (row)
        emit row->recordingFinished();
    if (passOn)
        std::rethrow_exception(passOn);
}

// Used for Escape, hiding and deactivation: nothing is committed, only the shortcuts suspended at
// the start are resumed.
QCoro::Task<void> cancel(QPointer<ShortcutController> controller, ShortcutNotifier notify,
                         QPointer<ShortcutCaptureRow> row)
{
    co_await resumeFor(controller, notify);
    if (row)
        emit row->recordingFinished();
}

// A usage code unknown to hidKeys counts as an ordinary key, so it ends the recording and is
// committed, then checked by the service's rules.
bool isModifierKey(std::int64_t usageCode)
{
    const std::optional<HidKey> key = hidKeys::byUsage(usageCode);
    return key && key->modifier;
}

// WindowText is the palette role QLabel draws its text with, so only that role is changed.
void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

ShortcutChip::ShortcutChip(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("shortcutChip"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFixedSize(kWidth, chipHeight);
}

void ShortcutChip::setRecording(bool recording)
{
    m_recording = recording;
    setCursor(recording ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

QSize ShortcutChip::sizeHint() const
{
    return {kWidth, chipHeight};
}

void ShortcutChip::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = currentColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the 2-pixel recording outline is not clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_recording) {
        QColor wash = c.accent;
        wash.setAlphaF(0.12);
        p.setBrush(wash);
        p.setPen(QPen(c.accent, 2.0));
    } else {
        // Idle look: hovering picks the background, keyboard focus picks the accent outline.
        p.setBrush(underMouse() ? c.hoverBackground : c.selectedBackground);
        p.setPen(QPen(hasFocus() ? c.accent : c.border, 1.0));
    }
    p.drawRoundedRect(box, chipRadius, chipRadius);
    p.setPen(m_recording ? c.accent : c.textPrimary);
    // 8 pixels of padding on each side; a combination wider than the remaining 114 pixels (130 −
    // 16) is cut with an ellipsis.
    const QRect textBox = rect().adjusted(8, 0, -8, 0);
    p.drawText(textBox, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

ShortcutCaptureRow::ShortcutCaptureRow(ShortcutAction action, ShortcutController *controller,
                                       ShortcutNotifier notify, QWidget *parent)
    : QWidget(parent), m_action(action), m_controller(controller), m_notify(std::move(notify))
{
    // The object name carries the action's name so each row can be told apart.
    setObjectName(QStringLiteral("shortcutRow.") + shortcutAction::name(action));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(shortcutAction::title(action), this);
    m_title->setObjectName(QStringLiteral("shortcutTitle"));
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_description = new QLabel(shortcutAction::description(action), this);
    m_description->setObjectName(QStringLiteral("shortcutDescription"));
    QFont smaller = m_description->font();
    smaller.setPointSizeF(smaller.pointSizeF() * 0.9);
    m_description->setFont(smaller);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    row->addLayout(texts, 1);

    m_chip = new ShortcutChip(this);
    row->addWidget(m_chip, 0, Qt::AlignVCenter);
    // Outside the layout: it only needs to hold the focus while recording.
    m_recorder = new KeyRecorder(this);
    // Kept beneath the chip in the stacking order so it can take keyboard focus without being
    // seen.
    m_recorder->lower();

    connect(m_chip, &QAbstractButton::clicked, this, [this] {
        // A second click while recording only makes the recorder listen again; it does not suspend
        // a second time.
        if (isRecording())
            m_recorder->listen();
        else
            startRecording();
    });
    connect(m_recorder, &KeyRecorder::recorded, this, &ShortcutCaptureRow::handleRecorded);
    // Bindings changed elsewhere, such as restored defaults, refresh the chip, but not while it
    // shows "Press keys…".
    if (m_controller)
        connect(m_controller, &Observable::changed, this, [this] {
            if (!isRecording())
                showBinding();
        });
    showBinding();
    applyColors();
}

ShortcutCaptureRow::~ShortcutCaptureRow()
{
    // Recording when destroyed: leave the recording state and resume with no notifier, so a
    // registration failure is thrown from the task rather than reported through a row that is
    // going away.
    if (isRecording())
        startDetached(resumeFor(stopRecording(), {}));
}

void ShortcutCaptureRow::startRecording()
{
    // Remembered so that the resume ending this recording goes to the controller that suspended.
    m_recordingController = m_controller;
    m_chip->setRecording(true);
    m_chip->setText(QStringLiteral("Press keys…"));
    m_recorder->listen();
    // Not awaited: the recorder listens at once while the hotkeys are being suspended.
    startDetached(suspendFor(m_recordingController));
}

void ShortcutCaptureRow::handleRecorded(const RecordedKey &key)
{
    if (!isRecording())
        return;
    // Escape is never recorded as a combination; it ends recording without a change.
    if (key.usageCode == hidKeys::escape) {
        cancelRecording();
        return;
    }
    // A modifier pressed alone leaves recording running until a key completes the combination,
    // e.g. Ctrl, then Shift, then P.
    if (isModifierKey(key.usageCode))
        return;
    // Leaves the recording state before the commit starts, so later keys find isRecording false
    // and cannot commit twice; the chip shows the current binding until the controller's changed
    // signal updates it.
    QPointer<ShortcutController> controller = stopRecording();
    startDetached(commit(controller, ShortcutBinding::fromHotKey(m_action, key), m_notify, this));
}

QPointer<ShortcutController> ShortcutCaptureRow::stopRecording()
{
    QPointer<ShortcutController> controller = m_recordingController;
    m_recordingController.clear();
    m_recorder->stop();
    m_chip->setRecording(false);
    showBinding();
    // Focus moves from the recorder, which has stopped listening, to the chip, so keyboard focus
    // stays in the row.
    if (m_recorder->hasFocus())
        m_chip->setFocus(Qt::OtherFocusReason);
    return controller;
}

void ShortcutCaptureRow::cancelRecording()
{
    QPointer<ShortcutController> controller = stopRecording();
    startDetached(cancel(controller, m_notify, this));
}

void ShortcutCaptureRow::showBinding()
{
    // Without a controller the chip shows the action's default.
    m_chip->setText(m_controller ? m_controller->bindingFor(m_action).displayString()
                                 : ShortcutBinding::defaultFor(m_action).displayString());
}

void ShortcutCaptureRow::hideEvent(QHideEvent *event)
{
    // A hidden window cannot take the keys, and the shortcuts that would bring it back are
    // suspended: waiting on would leave the user without them.
    if (isRecording())
        cancelRecording();
    QWidget::hideEvent(event);
}

void ShortcutCaptureRow::changeEvent(QEvent *event)
{
    // Theme changes arrive as palette changes; the labels are recoloured from the current theme.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

bool ShortcutCaptureRow::event(QEvent *event)
{
    // Keys typed into another window must not become the combination: leaving the window ends it.
    // (Only the top-level gets ActivationChange; the deactivation itself reaches every child.)
    if (event->type() == QEvent::WindowDeactivate && isRecording())
        cancelRecording();
    return QWidget::event(event);
}

void ShortcutCaptureRow::applyColors()
{
    const ThemeColors &c = currentColors();
    setTextColor(m_title, c.textPrimary);
    setTextColor(m_description, c.textSecondary);
}

} // namespace corvane
