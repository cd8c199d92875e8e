/*
 * Measures and draws a footer key hint, a rounded key chip followed by an optional label. It works
 * both as a widget and through the static sizeFor and paint for views that draw hints themselves.
 * The widget's sizeHint and paintEvent forward to those statics with the stored key and label.
 * Hover tracking changes only colours, and only while an action is set. A left-button release
 * inside the widget runs the action.
 */
#include "dialogs/controls/key_hint.h"

#include "settings/app_theme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace corvane {

namespace {
constexpr int kHeight = 22;
constexpr int kChipHeight = 18;
constexpr int kChipPaddingH = 5;
// Keeps a one-character key's chip at least as wide as it is tall.
constexpr int kChipMinWidth = 18;
constexpr int kChipRadius = 4;
constexpr int kGap = 6;

QFont keyFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

QFont labelFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

int chipWidth(const QString &key)
{
    // A key text 20 px wide gives 20 + 10 = 30. A 5 px glyph gives 15, raised to the 18 px
    // minimum.
    return std::max(kChipMinWidth, QFontMetrics(keyFont()).horizontalAdvance(key) + 2 * kChipPaddingH);
}
} // namespace

KeyHint::KeyHint(const QString &key, const QString &label, std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_key(key), m_label(label)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAction(std::move(action));
}

void KeyHint::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    setCursor(m_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize KeyHint::sizeFor(const QString &key, const QString &label, int height)
{
    int width = chipWidth(key);
    // An empty label adds neither the gap nor any width, so the hint is just its chip.
    if (!label.isEmpty())
        width += kGap + QFontMetrics(labelFont()).horizontalAdvance(label);
    return {width, height};
}

QSize KeyHint::sizeHint() const
{
    return sizeFor(m_key, m_label, kHeight);
}

int KeyHint::paint(QPainter &painter, QPoint topLeft, int height, const QString &key, const QString &label,
                   bool hovered)
{
    const ThemeColors &c = currentColors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const int chip = chipWidth(key);
    // Centres the chip vertically: with the widget's 22 px height its top sits 2 px down.
    const QRectF chipRect(topLeft.x(), topLeft.y() + (height - kChipHeight) / 2.0, chip, kChipHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.selectedBackground);
    painter.drawRoundedRect(chipRect, kChipRadius, kChipRadius);
    painter.setFont(keyFont());
    // Hovering raises the key text and the label one step each in the look's text colours.
    painter.setPen(hovered ? c.textPrimary : c.textSecondary);
    painter.drawText(chipRect, Qt::AlignCenter, key);
    int width = chip;
    if (!label.isEmpty()) {
        painter.setFont(labelFont());
        painter.setPen(hovered ? c.textSecondary : c.textHint);
        const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(label);
        // The text box is one pixel wider than the measured label, but the returned width counts
        // only labelWidth, so it agrees with sizeFor.
        painter.drawText(QRect(topLeft.x() + chip + kGap, topLeft.y(), labelWidth + 1, height),
                         Qt::AlignLeft | Qt::AlignVCenter, label);
        width += kGap + labelWidth;
    }
    painter.restore();
    return width;
}

void KeyHint::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Hover shows only when there is an action, matching the arrow cursor setAction gives when
    // there is none.
    paint(painter, QPoint(0, 0), height(), m_key, m_label, m_hovered && hasAction());
}

void KeyHint::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must land inside the widget, so pressing and dragging off does nothing. The
    // action runs on a local copy, so the callable stays alive even if it calls setAction or
    // deletes this widget; no member is touched after the call.
    if (m_action && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        auto action = m_action;
        action();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void KeyHint::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void KeyHint::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void KeyHint::changeEvent(QEvent *event)
{
    // Colours are read at paint time, so a look change needs only a repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace corvane
