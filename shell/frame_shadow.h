#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace corvane {

// The soft shadow under the rounded frame every screen sits in: the frame's shape, moved down by
// the offset, blurred. Blurring is costly, so the blurred shape is rendered once per colour and
// pixel ratio, as a nine-patch whose corners are kept and whose edges are stretched to any frame
// size (a frame too small for the patch gets a whole shadow of its own size). UI thread only.
class FrameShadow {
public:
    static constexpr qreal kCornerRadius = 12;
    static constexpr QPointF kOffset{0, 8};
    static constexpr qreal kBlur = 24;
    // Blur is the radius the softening reaches visibly: a Gaussian of half that deviation, cut
    // at three deviations where it has faded to nothing.
    static constexpr qreal kSigma = kBlur / 2;
    static constexpr int kReach = 36;
    // The see-through room the shadow needs around the frame, in logical pixels.
    static constexpr QMargins kMargins{kReach - int(kOffset.x()), kReach - int(kOffset.y()),
                                       kReach + int(kOffset.x()), kReach + int(kOffset.y())};

    // Draws the shadow of `frame` (logical coordinates of the painter). The part under the frame
    // is left out: the frame's surface covers it.
    void paint(QPainter &painter, const QRectF &frame, const QColor &colour, qreal devicePixelRatio);

    // The blurred shadow of a rounded rectangle of `shape` size, with kReach of room on every
    // side; device pixels, carrying `devicePixelRatio`.
    static QImage render(QSizeF shape, const QColor &colour, qreal devicePixelRatio);

private:
    QPixmap m_patch;
    QColor m_patchColour;
    qreal m_patchRatio = 0;
    QPixmap m_whole;
    QSizeF m_wholeShape;
    QColor m_wholeColour;
    qreal m_wholeRatio = 0;
};

} // namespace corvane
