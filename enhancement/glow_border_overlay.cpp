/*
 * Paints an animated glowing ring around a frame widget. Two animations drive it. The fader moves
 * m_fade from its current value towards 0 or 1, and the turner loops m_angle from 0 to 360; every
 * value change of either triggers a repaint. An event filter on the frame keeps the overlay's
 * geometry in step with the frame's moves and resizes. paintEvent draws four soft layers and a
 * crisp ring, either outside the frame or mirrored just within its rounded edge.
 */
#include "enhancement/glow_border_overlay.h"

#include "settings/app_theme.h"

#include <QConicalGradient>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <array>

namespace corvane {

namespace {

struct GlowLayer {
    qreal opacity;
    qreal spread;    // how far beyond the frame's edge the layer's ring lies
    qreal thickness;
};

// Ordered from the widest and faintest, 12 pixels out, to the narrowest and strongest near the
// edge; each layer's opacity is later multiplied by the current strength.
constexpr std::array<GlowLayer, 4> kLayers{{{0.08, 12, 16}, {0.16, 8, 10}, {0.24, 4, 6}, {0.34, 1.5, 3.5}}};
constexpr qreal kCrispThickness = 2.5;

} // namespace

GlowBorderOverlay::GlowBorderOverlay(QWidget *parent)
    : QWidget(parent), m_fader(new QVariantAnimation(this)), m_turner(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("glowBorderOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Stays hidden until setActive(true) shows it.
    hide();

    connect(m_fader, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_fade = value.toReal();
        update();
    });
    // This also fires when a fade-in completes, so it acts only when inactive. A fade that is
    // reversed midway is stopped, not finished, so it never hides the overlay early.
    connect(m_fader, &QVariantAnimation::finished, this, [this] {
        if (m_active)
            return;
        m_turner->stop();
        m_angle = 0.0;
        hide();
    });

    m_turner->setStartValue(0.0);
    m_turner->setEndValue(360.0);
    m_turner->setDuration(kTurnMs);
    // -1 loops without end until stop() is called.
    m_turner->setLoopCount(-1);
    connect(m_turner, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toReal();
        update();
    });
}

void GlowBorderOverlay::surround(QWidget *frame)
{
    // QPointer turns m_frame null if the old frame was deleted, so the filter is removed only from
    // a frame that still exists.
    if (m_frame)
        m_frame->removeEventFilter(this);
    m_frame = frame;
    if (m_frame)
        m_frame->installEventFilter(this);
    follow();
}

void GlowBorderOverlay::follow()
{
    if (!m_frame)
        return;
    // Example: outside, a 300x200 frame at (10,10) gives the overlay geometry (-2,-2) sized
    // 324x224; inside, the overlay matches the frame exactly.
    const int outset = m_inside ? 0 : kOutset;
    setGeometry(m_frame->geometry().adjusted(-outset, -outset, outset, outset));
    raise();
}

void GlowBorderOverlay::setDrawnInside(bool inside)
{
    if (inside == m_inside)
        return;
    m_inside = inside;
    follow();
    update();
}

bool GlowBorderOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Falls through to the base filter, so the frame still receives the move or resize itself.
    if (watched == m_frame && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        follow();
    return QWidget::eventFilter(watched, event);
}

bool GlowBorderOverlay::isTurning() const
{
    return m_turner->state() == QAbstractAnimation::Running;
}

void GlowBorderOverlay::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    // Restarting from the current fade keeps a reversal smooth: switched off at fade 0.6, the ring
    // goes from 0.6 to 0 over the full 300 ms instead of jumping.
    m_fader->stop();
    m_fader->setStartValue(m_fade);
    if (active) {
        m_fader->setEndValue(1.0);
        m_fader->setDuration(kFadeInMs);
        m_fader->setEasingCurve(QEasingCurve::OutCubic);
        follow();
        show();
        raise();
        // The turner may still be running from a fade-out that has not finished; it then keeps its
        // angle instead of restarting from 0.
        if (!isTurning())
            m_turner->start();
    } else {
        m_fader->setEndValue(0.0);
        m_fader->setDuration(kFadeOutMs);
        m_fader->setEasingCurve(QEasingCurve::InCubic);
    }
    m_fader->start();
}

void GlowBorderOverlay::paintEvent(QPaintEvent *)
{
    const ThemeColors &colors = currentColors();
    // A theme glowOpacity of 0 or a fade of 0 leaves nothing to draw.
    const qreal strength = m_fade * colors.glowOpacity;
    if (strength <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int outset = m_inside ? 0 : kOutset;
    // Undoes the outset applied in follow(), giving the frame's rectangle in overlay coordinates.
    const QRectF frame = QRectF(rect()).adjusted(outset, outset, -outset, -outset);
    if (m_inside) {
        QPainterPath clip;
        clip.addRoundedRect(frame, kCornerRadius, kCornerRadius);
        painter.setClipPath(clip);
    }

    // A negated angle makes the sweep turn clockwise on screen as m_angle grows.
    QConicalGradient sweep(frame.center(), -m_angle);
    // Colours sit at evenly spaced stops, and stop 1.0 repeats the first colour so the seam is
    // hidden. With three colours, the stops are 0, 1/3, 2/3 and 1.
    for (size_t i = 0; i < colors.glowColors.size(); ++i)
        sweep.setColorAt(static_cast<qreal>(i) / colors.glowColors.size(), colors.glowColors[i]);
    sweep.setColorAt(1.0, colors.glowColors[0]);

    const auto ring = [&](qreal spread, qreal thickness, qreal opacity) {
        // Inside, each layer lies as far within the edge as it would lie beyond it; the thin
        // rings at the edge move in just enough to be whole.
        const qreal offset = m_inside ? -qMax(spread, thickness / 2) : spread;
        const QRectF outline = frame.adjusted(-offset, -offset, offset, offset);
        // The radius grows with the offset so the rings stay concentric. Outside, the 12-pixel
        // layer gets radius 24; inside, its offset of -12 gives radius 0.
        const qreal radius = qMax(0.0, kCornerRadius + offset);
        painter.setOpacity(opacity * strength);
        painter.setPen(QPen(QBrush(sweep), thickness));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outline, radius, radius);
    };
    for (const GlowLayer &layer : kLayers)
        ring(layer.spread, layer.thickness, layer.opacity);
    // The crisp ring is at full layer opacity (only strength scales it). Inside, its offset is
    // -1.25, half of its 2.5 thickness.
    ring(0.0, kCrispThickness, 1.0);
}

} // namespace corvane
