/*
 * Draws a custom push button entirely in paintEvent: a rounded box whose fill, outline and label
 * colour depend on the Kind and on the hover, press, focus and enabled state, with an optional
 * icon before the label. Colours are read from the current theme on each paint, so changeEvent
 * only has to schedule a repaint when the palette or the enabled state changes. sizeHint derives a
 * fixed size from padding, icon and text width, and setFullWidth lets the width expand instead.
 * Keyboard activation happens on key press only.
 */
#include "dialogs/controls/action_button.h"

#include "dialogs/controls/keys.h"
#include "settings/app_theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {
constexpr int kHeight = 34;
constexpr int kTextHeight = 28;
constexpr int kRadius = 8;
constexpr int kPaddingH = 14;
constexpr int kTextPaddingH = 8;
constexpr int kIconSize = 16;
constexpr int kIconGap = 7;
constexpr QRgb kDestructive = 0xFFFF453A;
} // namespace

// The size policy starts fixed in both directions, so layouts use sizeHint as is until
// setFullWidth(true) is called.
ActionButton::ActionButton(std::optional<Icon> icon, const QString &label, Kind kind, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_kind(kind)
{
    setText(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// updateGeometry is needed because the kind changes the padding and height that sizeHint returns.
void ActionButton::setKind(Kind kind)
{
    m_kind = kind;
    updateGeometry();
    update();
}

// Adding or removing the icon changes the width sizeHint returns, hence the geometry update.
void ActionButton::setIconRole(std::optional<Icon> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void ActionButton::setFullWidth(bool fullWidth)
{
    m_fullWidth = fullWidth;
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

// Example: a secondary button with an icon and 60 px of text is 14+14+16+60+7 = 111 by 34; a
// text-kind button with no icon and the same text is 8+8+60 = 76 by 28.
QSize ActionButton::sizeHint() const
{
    const bool textKind = m_kind == Kind::text;
    const int padding = textKind ? kTextPaddingH : kPaddingH;
    int width = 2 * padding;
    if (m_icon)
        width += kIconSize;
    if (!text().isEmpty())
        width += QFontMetrics(font()).horizontalAdvance(text()) + (m_icon ? kIconGap : 0);
    const int height = textKind ? kTextHeight : kHeight;
    // With no label the button becomes square: its width is set to its height, for example 34 by
    // 34 for an icon-only secondary button.
    if (text().isEmpty())
        width = height;
    return {width, height};
}

void ActionButton::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = currentColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor fill = Qt::transparent;
    QColor outline = Qt::transparent;
    QColor foreground = c.textPrimary;
    switch (m_kind) {
    case Kind::secondary:
        fill = m_hovered ? c.hoverBackground : c.buttonBackground;
        outline = c.buttonBorder;
        break;
    case Kind::primary:
        fill = c.textPrimary;
        if (m_hovered || isDown())
            fill = fill.lighter(c.textPrimary.lightness() > 128 ? 92 : 135);
        foreground = c.surface;
        break;
    case Kind::destructive:
        // The same RGB as kDestructive with a smaller alpha byte: a faint tint on hover and a
        // half-transparent outline.
        fill = m_hovered ? QColor::fromRgba(0x1FFF453A) : c.buttonBackground;
        outline = QColor::fromRgba(0x80FF453A);
        foreground = QColor::fromRgba(kDestructive);
        break;
    case Kind::danger:
        fill = QColor::fromRgba(kDestructive);
        if (m_hovered || isDown())
            fill = fill.darker(112);
        foreground = Qt::white;
        break;
    case Kind::text:
        if (m_hovered || hasFocus())
            fill = c.hoverBackground;
        foreground = c.textSecondary;
        if (m_hovered)
            foreground = c.textPrimary;
        break;
    }
    // Every disabled kind gets the hint colour for its label; primary and danger also drop their
    // solid fill for the selected-background colour.
    if (!isEnabled()) {
        foreground = c.textHint;
        if (m_kind == Kind::primary || m_kind == Kind::danger) {
            fill = c.selectedBackground;
            foreground = c.textHint;
        }
    }

    // The 1 px inset keeps the 1 px outline, whose stroke is centred on the path, inside the
    // widget's rectangle.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(path, fill);
    if (outline.alpha() > 0) {
        painter.setPen(QPen(outline, 1));
        painter.drawPath(path);
    }
    // The focus ring is drawn only when the button is both focused and enabled.
    if (hasFocus() && isEnabled()) {
        // The ring sits on the edge of the button so neighbours never overlap it.
        QPen ring(c.accent, 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
        // On a filled button the accent can be the fill itself (the default look's primary
        // buttons): a second ring inside, in the label's colour, keeps the focus visible.
        if (fill.alpha() == 255) {
            painter.setPen(QPen(foreground, 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5), kRadius - 2, kRadius - 2);
        }
    }

    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    // The icon gap is counted only when there is both an icon and text; an icon-only button of
    // width 34 places the icon at x = (34 − 16) / 2 = 9.
    const int contentWidth = (m_icon ? kIconSize : 0) + (m_icon && textWidth ? kIconGap : 0) + textWidth;
    int x = (width() - contentWidth) / 2;
    if (m_icon) {
        paintIcon(painter, QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize), *m_icon, foreground);
        x += kIconSize + (textWidth ? kIconGap : 0);
    }
    if (textWidth) {
        painter.setPen(foreground);
        painter.setFont(font());
        painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

void ActionButton::keyPressEvent(QKeyEvent *event)
{
    // Enter or Space count only without a command modifier; with one, the key falls through to the
    // final ignore and can reach the parent.
    const bool enter = isEnterKey(event) && !hasCommandModifier(event);
    const bool space = event->key() == Qt::Key_Space && !hasCommandModifier(event);
    if ((enter || space) && isEnabled()) {
        event->accept();
        // Auto-repeat events are accepted but do not click again, so holding the key down clicks
        // once.
        if (!event->isAutoRepeat())
            click();
        return;
    }
    // Ignored keys propagate to the parent widget, for example the dialog that contains the
    // button.
    event->ignore();
}

void ActionButton::keyReleaseEvent(QKeyEvent *event)
{
    // Activation happens on key-down; the base class would click again on Space's release.
    event->ignore();
}

void ActionButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ActionButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ActionButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
}

} // namespace corvane
