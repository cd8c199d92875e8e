/*
 * Builds the import dialog and two pieces it shares with the export dialog: a primary button that
 * becomes a disabled spinner while work runs, and a header whose back and close icons both run one
 * close callback. ImportModal stacks a description, three ImportModeOption rows and the button;
 * clicking a row calls setMode, which repaints every row's radio mark. Pressing the button calls
 * startImport, which marks the button busy and starts a detached coroutine that awaits the
 * service's file import. The result comes back through a callback that checks the dialog still
 * exists and is not closed, then toasts and either closes the dialog or leaves it open.
 */
#include "dialogs/import_view.h"

#include "core/async.h"
#include "dialogs/controls/keys.h"
#include "dialogs/controls/themed_label.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/toast.h"
#include "settings/app_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

namespace {
// One spinner step every 16 ms, turning 8 degrees each time, gives 45 steps per turn, so a full
// circle takes about 720 ms.
constexpr int kSpinnerSize = 14;
constexpr int kSpinnerStepMs = 16;
constexpr int kSpinnerStepDegrees = 8;
constexpr int kOptionRadius = 8;
constexpr int kOptionPaddingH = 14;
constexpr int kOptionPaddingV = 10;
constexpr int kRadioSize = 16;
constexpr int kBodyMarginV = 18;
} // namespace

BusyButton::BusyButton(const QString &label, const QString &busyLabel, QWidget *parent)
    : ActionButton(std::nullopt, label, Kind::primary, parent), m_label(label), m_busyLabel(busyLabel)
{
    setFullWidth(true);
    m_spin.setInterval(kSpinnerStepMs);
    // The timer runs only while busy; each tick advances the angle, wrapping at 360, and repaints.
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kSpinnerStepDegrees) % 360;
        update();
    });
}

void BusyButton::setBusy(bool busy)
{
    // A repeated call with the same state returns early, so the timer is not restarted and the
    // label is not reset.
    if (m_busy == busy)
        return;
    m_busy = busy;
    // Label, enabled state and timer switch together; being disabled also keeps clicks from
    // starting a second run while busy.
    setText(busy ? m_busyLabel : m_label);
    setEnabled(!busy);
    if (busy)
        m_spin.start();
    else
        m_spin.stop();
    update();
}

void BusyButton::paintEvent(QPaintEvent *event)
{
    // The spinner is painted over the normal button, and only while busy.
    ActionButton::paintEvent(event);
    if (!m_busy)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // The arc's right edge sits 8 px before the left edge of a text block of this width centred in
    // the button: a 300 px button with 100 px of text gives x = 100 - 14 - 8 = 78.
    const qreal x = (width() - textWidth) / 2.0 - kSpinnerSize - 8;
    const QRectF arc(x, (height() - kSpinnerSize) / 2.0, kSpinnerSize, kSpinnerSize);
    painter.setPen(QPen(currentColors().textSecondary, 2, Qt::SolidLine, Qt::RoundCap));
    // QPainter arc angles are in sixteenths of a degree; the negative start moves the 100-degree
    // arc clockwise as m_angle grows.
    painter.drawArc(arc, -m_angle * 16, 100 * 16);
}

QWidget *libraryFileHeader(const QString &title, QWidget *owner, std::function<void()> onClose)
{
    auto *back = new ActionButton(Icon::back, QString(), ActionButton::Kind::text, owner);
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QObject::tr("Back"));
    auto *close = new ActionButton(Icon::close, QString(), ActionButton::Kind::text, owner);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(QObject::tr("Close"));
    // Escape closes; Tab goes to the view's own controls.
    close->setFocusPolicy(Qt::NoFocus);
    // Both icons run the same callback; each lambda holds its own copy of onClose, and the
    // connections last only as long as owner.
    QObject::connect(back, &QAbstractButton::clicked, owner, [onClose] { onClose(); });
    QObject::connect(close, &QAbstractButton::clicked, owner, [onClose] { onClose(); });
    return dialogHeader(back, title, close);
}

// One entry of the duplicate-handling list: a radio mark, the mode's label and description.
// Selected by a click, or by Space or Enter while focused.
class ImportModeOption : public QWidget {
public:
    ImportModeOption(ImportMode mode, std::function<void(ImportMode)> onChoose, QWidget *parent)
        : QWidget(parent), m_mode(mode), m_onChoose(std::move(onChoose))
    {
        setObjectName(QStringLiteral("importMode_") + importModeLabel(mode));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QVBoxLayout(this);
        // The left margin of 14 + 16 + 12 = 42 px keeps the two labels clear of the radio mark,
        // which is painted from 14 to 30 px.
        layout->setContentsMargins(kOptionPaddingH + kRadioSize + 12, kOptionPaddingV, kOptionPaddingH, kOptionPaddingV);
        layout->setSpacing(2);
        layout->addWidget(new ThemedLabel(importModeLabel(mode), TextRole::primary, 13, QFont::Medium, this));
        layout->addWidget(new ThemedLabel(importModeDescription(mode), TextRole::tertiary, 12, QFont::Normal, this));
    }

    ImportMode mode() const { return m_mode; }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only a left press chooses, and the choice goes through the callback, so the dialog
        // decides which row is selected.
        if (event->button() == Qt::LeftButton)
            m_onChoose(m_mode);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Space, or Enter without the command modifier, chooses; any other key goes to the base
        // class, so Escape can still reach the dialog.
        if (event->key() == Qt::Key_Space || (isEnterKey(event) && !hasCommandModifier(event))) {
            m_onChoose(m_mode);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void enterEvent(QEnterEvent *) override
    {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovered = false;
        update();
    }
    // Focus changes only repaint, because the border colour and width depend on focus.
    void focusInEvent(QFocusEvent *) override { update(); }
    void focusOutEvent(QFocusEvent *) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &colors = currentColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Shrinking by half a pixel keeps the 1 px border on whole pixels and inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Selected wins over hovered; a row that is neither is left unfilled.
        QColor fill = m_selected ? colors.surfaceRaised : m_hovered ? colors.hoverBackground : Qt::transparent;
        painter.setBrush(fill);
        // The border is highlighted when the row is selected or focused, and it grows to 2 px
        // under focus.
        painter.setPen(QPen(m_selected || hasFocus() ? colors.borderSelected : colors.border, hasFocus() ? 2 : 1));
        painter.drawRoundedRect(box, kOptionRadius, kOptionRadius);
        const QRectF radio(kOptionPaddingH, (height() - kRadioSize) / 2.0, kRadioSize, kRadioSize);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(m_selected ? colors.textPrimary : colors.textTertiary, 1.5));
        painter.drawEllipse(radio);
        if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.textPrimary);
            // The inner dot is the 16 px ring shrunk by 4 px on each side, which makes an 8 px
            // dot.
            painter.drawEllipse(radio.adjusted(4, 4, -4, -4));
        }
    }

private:
    ImportMode m_mode;
    std::function<void(ImportMode)> m_onChoose;
    bool m_selected = false;
    bool m_hovered = false;
};

namespace {

// Holds the dialog as a QPointer across the await; if the dialog is gone when the import finishes,
// finish is never called.
QCoro::Task<void> runImport(QPointer<ImportModal> dialog, ImportExportService *service, ImportMode mode,
                            std::function<void(const Result<ImportResult> &)> finish)
{
    const Result<ImportResult> result = co_await service->importFromFile(mode);
    if (dialog)
        finish(result);
}

} // namespace

ImportModal::ImportModal(ImportExportService &service, Actions actions, QWidget *parent)
    : QWidget(parent), m_service(service), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("importModal"));
    setFocusPolicy(Qt::StrongFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The header's icons call close(), which runs onClose at most once.
    layout->addWidget(libraryFileHeader(tr("Import Prompts"), this, [this] { close(); }));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(kDialogMarginH, kBodyMarginV, kDialogMarginH, kBodyMarginV);
    body->setSpacing(8);
    body->addWidget(new ThemedLabel(tr("Import prompts from a Markdown file"), TextRole::secondary, 13, QFont::Normal, this));
    body->addSpacing(6);
    body->addWidget(new ThemedLabel(tr("Duplicate handling"), TextRole::primary, 13, QFont::DemiBold, this));
    // The three rows appear in this order, and each one reports its mode back through setMode.
    for (ImportMode mode : {ImportMode::skipDuplicates, ImportMode::replaceExisting, ImportMode::importAsNew}) {
        auto *option = new ImportModeOption(mode, [this](ImportMode chosen) { setMode(chosen); }, this);
        m_options.append(option);
        body->addWidget(option);
    }
    body->addSpacing(8);
    m_button = new BusyButton(tr("Import from Markdown"), tr("Importing..."), this);
    m_button->setObjectName(QStringLiteral("importButton"));
    connect(m_button, &QAbstractButton::clicked, this, [this] { startImport(); });
    body->addWidget(m_button);
    body->addStretch(1);
    layout->addLayout(body, 1);
    layout->addWidget(dialogFooter({}, {{QStringLiteral("Esc"), tr("Close")}}));
    // Marks the first row at start, matching the member's default mode.
    setMode(ImportMode::skipDuplicates);
}

ImportModal::~ImportModal()
{
    // Marking the dialog closed here makes the callback's m_closed test agree with its QPointer
    // test.
    m_closed = true;
}

void ImportModal::setMode(ImportMode mode)
{
    m_mode = mode;
    for (ImportModeOption *option : m_options)
        option->setSelected(option->mode() == mode);
}

bool ImportModal::isBusy() const
{
    return m_button->isBusy();
}

void ImportModal::startImport()
{
    // While the button is busy a second press does nothing, so only one import runs at a time.
    if (isBusy())
        return;
    m_button->setBusy(true);
    QPointer<ImportModal> self(this);
    // The callback holds its own QPointer and also tests m_closed, so a dialog that was closed but
    // not yet deleted does not toast or close again.
    startDetached(runImport(self, &m_service, m_mode, [self](const Result<ImportResult> &result) {
        if (!self || self->m_closed)
            return;
        self->m_button->setBusy(false);
        if (result.isSuccess()) {
            // On success the result message is shown, then onImported runs, then the dialog
            // closes.
            Toast::show(self, result.value().message());
            if (self->m_actions.onImported)
                self->m_actions.onImported(result.value());
            // onImported is outside code, so the pointer is checked again before closing.
            if (self)
                self->close();
            return;
        }
        const std::optional<QString> &message = result.error().userMessage();
        // A cancelled file dialog is recognised only by this exact user message and ends silently;
        // any other failure shows its own message, or a generic one when it has none, and the
        // dialog stays open.
        if (message == QStringLiteral("Import cancelled"))
            return;
        Toast::showError(self, message.value_or(tr("Import failed")));
    }));
}

void ImportModal::close()
{
    // Closing happens once; later Escape presses or icon clicks are ignored.
    if (m_closed)
        return;
    m_closed = true;
    if (m_actions.onClose) {
        // Runs from a copy, since onClose may destroy the dialog and m_actions with it.
        auto onClose = m_actions.onClose;
        onClose();
    }
}

void ImportModal::keyPressEvent(QKeyEvent *event)
{
    // Escape closes; every other key goes to the base class.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImportModal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is taken on the first show only, so a later re-show does not pull focus from wherever
    // the user left it.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace corvane
