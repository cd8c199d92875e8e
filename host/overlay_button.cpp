/*
 * Draws a small pill-shaped "Enhance" button in a frameless, always-on-top tool window that shows
 * near the pointer without taking focus and emits clicked on a left release inside it. setDark and
 * the enter/leave events change only m_dark and m_hovered and request a repaint; paintEvent reads
 * them to pick theme colours and the hover fill. resizeEvent masks the window to the same rounded
 * shape the paint uses.
 */
#include "host/overlay_button.h"

#include "settings/theme_colors.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace corvane {

namespace {
constexpr QSize buttonSize{104, 30};
constexpr QPoint offsetFromPointer{14, 18};
// Half the 30-pixel height, so both ends are full semicircles.
constexpr qreal radius = 15;
} // namespace

OverlayButton::OverlayButton(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                          | Qt::X11BypassWindowManagerHint)
{
    setObjectName(QStringLiteral("CorvaneSelectionOverlay"));
    setWindowTitle(QStringLiteral("Corvane selection overlay"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(buttonSize);
    setToolTip(QStringLiteral("Enhance the selected text with Corvane"));
}

void OverlayButton::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    update();
}

void OverlayButton::showNear(const QPoint &point)
{
    // Falls back to the primary screen for a point off every screen; with no screen at all the
    // position is not clamped.
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QPoint origin = point + offsetFromPointer;
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Keeps the button on the available area, e.g. an area ending at 1919 limits x to 1815 for
        // the 104-pixel width.
        origin.setX(std::clamp(origin.x(), area.left(), area.right() - width()));
        origin.setY(std::clamp(origin.y(), area.top(), area.bottom() - height()));
    }
    move(origin);
    show();
    raise();
}

void OverlayButton::resizeEvent(QResizeEvent *)
{
    // Without a compositor transparent corners would show black; a mask cuts them away.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    // The mask is a polygon approximation of the rounded rect, so the corners are cut in steps
    // rather than blended.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void OverlayButton::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = m_dark ? ThemeColors::defaultDark() : ThemeColors::defaultLight();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    // Inset by half a pixel so the 1.5-pixel border is drawn inside the window rather than clipped
    // at its edges.
    pill.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(pill, m_hovered ? c.hoverBackground : c.surface);
    painter.setPen(QPen(c.accent, 1.5));
    painter.drawPath(pill);

    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(c.accent);
    // The glyph takes x 10 to 28; the label starts at 30, just past it.
    const QRect glyph(10, 0, 18, height());
    painter.drawText(glyph, Qt::AlignCenter, QStringLiteral("✦"));
    painter.setPen(c.textPrimary);
    painter.drawText(rect().adjusted(30, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Enhance"));
}

void OverlayButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Fires only if the release lands inside, so pressing and dragging off the button cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void OverlayButton::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void OverlayButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

} // namespace corvane
