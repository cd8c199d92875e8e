/*
 * Draws a soft drop shadow around a rounded frame. It renders the frame's shape as alpha coverage,
 * blurs it with a two-pass Gaussian and tints it with the shadow colour. paint keeps two cached
 * pixmaps. For a frame too small to stretch, the whole shadow is rendered at the frame's size.
 * Otherwise a fixed-size square is rendered once per colour and pixel ratio, then drawn as a
 * nine-patch whose edge bands stretch, leaving out the middle cell that the frame covers.
 */
#include "shell/frame_shadow.h"

#include <QPainter>

#include <cmath>
#include <vector>

namespace corvane {

namespace {
// The rounded rectangle of the nine-patch: big enough that a one-pixel band through its middle
// lies beyond the reach of the corners' rounding and blur, in both directions.
constexpr qreal kPatchShape = 2 * (FrameShadow::kCornerRadius + FrameShadow::kReach) + 2;
// From the patch image's edge to the start of that band.
constexpr qreal kPatchCorner = FrameShadow::kReach + FrameShadow::kCornerRadius + FrameShadow::kReach;

std::vector<float> gaussianKernel(qreal sigma)
{
    // The kernel spans ceil(3·sigma) taps on each side and is normalised to sum to 1. For example,
    // sigma 2 gives a radius of 6 and 13 weights.
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const float w = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        kernel[size_t(i + radius)] = w;
        sum += w;
    }
    for (float &w : kernel)
        w /= sum;
    return kernel;
}

// One pass of a separable blur along rows (step 1) or columns (step = width).
void blurPass(const std::vector<float> &in, std::vector<float> &out, int lines, int length, int lineStep, int step,
              const std::vector<float> &kernel)
{
    const int radius = int(kernel.size() / 2);
    for (int line = 0; line < lines; ++line) {
        const float *src = in.data() + size_t(line) * size_t(lineStep);
        float *dst = out.data() + size_t(line) * size_t(lineStep);
        for (int i = 0; i < length; ++i) {
            float acc = 0;
            // Taps that would fall outside the line are skipped, which treats everything beyond
            // the edge as transparent.
            const int from = std::max(-radius, -i);
            const int to = std::min(radius, length - 1 - i);
            for (int k = from; k <= to; ++k)
                acc += kernel[size_t(k + radius)] * src[(i + k) * step];
            dst[i * step] = acc;
        }
    }
}
} // namespace

QImage FrameShadow::render(QSizeF shape, const QColor &colour, qreal devicePixelRatio)
{
    // The image is the shape plus kReach on each side, measured in device pixels and rounded up,
    // so that the blur has room to spread.
    const QSize pixels(int(std::ceil((shape.width() + 2 * kReach) * devicePixelRatio)),
                       int(std::ceil((shape.height() + 2 * kReach) * devicePixelRatio)));
    QImage coverage(pixels, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(devicePixelRatio, devicePixelRatio);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(QPointF(kReach, kReach), shape), kCornerRadius, kCornerRadius);
    }
    const int w = pixels.width();
    const int h = pixels.height();
    std::vector<float> a(size_t(w) * size_t(h));
    std::vector<float> b(a.size());
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(coverage.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * size_t(w) + size_t(x)] = qAlpha(line[x]) / 255.0f;
    }
    // The blur runs in device pixels, so sigma is scaled by the pixel ratio to keep the same
    // logical softness.
    const std::vector<float> kernel = gaussianKernel(kSigma * devicePixelRatio);
    // The rows are blurred from a into b, then the columns from b back into a. The row pass steps
    // by 1 along lines that are w apart; the column pass steps by w along lines that are 1 apart.
    blurPass(a, b, h, w, w, 1, kernel);
    blurPass(b, a, w, h, 1, w, kernel);

    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    const float alpha = float(colour.alphaF());
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The colour's own alpha scales the coverage, which is rounded and clamped to 0–255
            // before premultiplying.
            const int value = qBound(0, int(std::lround(a[size_t(y) * size_t(w) + size_t(x)] * alpha * 255.0f)), 255);
            line[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), value));
        }
    }
    // Tagged with the ratio, so the image draws at its logical size.
    shadow.setDevicePixelRatio(devicePixelRatio);
    return shadow;
}

void FrameShadow::paint(QPainter &painter, const QRectF &frame, const QColor &colour, qreal devicePixelRatio)
{
    // Nothing is drawn for a fully transparent colour or an empty frame.
    if (colour.alpha() == 0 || frame.isEmpty())
        return;
    const QRectF outer = frame.translated(kOffset).adjusted(-kReach, -kReach, kReach, kReach);
    const QRectF under = frame.adjusted(kCornerRadius, kCornerRadius, -kCornerRadius, -kCornerRadius);
    painter.save();
    // The frame's surface covers its middle: no need to blend the shadow there.
    QRegion around(outer.toAlignedRect());
    if (under.isValid())
        around -= QRegion(under.toRect());
    painter.setClipRegion(around, Qt::IntersectClip);

    // Each corner cell of the nine-patch is kPatchCorner = 2·kReach + kCornerRadius wide, and
    // outer is the frame plus 2·kReach. Two corners therefore fit side by side only when the frame
    // is at least 2·(kCornerRadius + kReach) in both directions. Below that, the whole shadow is
    // rendered and cached by size, colour and ratio.
    if (frame.width() < 2 * (kCornerRadius + kReach) || frame.height() < 2 * (kCornerRadius + kReach)) {
        if (m_whole.isNull() || m_wholeShape != frame.size() || m_wholeColour != colour || m_wholeRatio != devicePixelRatio) {
            m_whole = QPixmap::fromImage(render(frame.size(), colour, devicePixelRatio));
            m_wholeShape = frame.size();
            m_wholeColour = colour;
            m_wholeRatio = devicePixelRatio;
        }
        painter.drawPixmap(outer, m_whole, QRectF(QPointF(0, 0), QSizeF(m_whole.size())));
        painter.restore();
        return;
    }

    // The patch has a fixed shape, so its cache depends only on the colour and the pixel ratio.
    if (m_patch.isNull() || m_patchColour != colour || m_patchRatio != devicePixelRatio) {
        m_patch = QPixmap::fromImage(render(QSizeF(kPatchShape, kPatchShape), colour, devicePixelRatio));
        m_patchColour = colour;
        m_patchRatio = devicePixelRatio;
    }
    // Source cells in the patch's device pixels, target cells in logical pixels.
    const qreal side = m_patch.width();
    // Source offsets are in the patch's device pixels, and target offsets are in logical pixels.
    // Because the patch is square, sx serves for both columns and rows.
    const qreal c = kPatchCorner * devicePixelRatio;
    const qreal sx[4] = {0, c, side - c, side};
    const qreal tc = kPatchCorner;
    const qreal tx[4] = {outer.left(), outer.left() + tc, outer.right() - tc, outer.right()};
    const qreal ty[4] = {outer.top(), outer.top() + tc, outer.bottom() - tc, outer.bottom()};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // The middle cell lies under the frame's surface and is left out.
            if (row == 1 && col == 1)
                continue;
            const QRectF target(QPointF(tx[col], ty[row]), QPointF(tx[col + 1], ty[row + 1]));
            const QRectF source(QPointF(sx[col], sx[row]), QPointF(sx[col + 1], sx[row + 1]));
            painter.drawPixmap(target, m_patch, source);
        }
    }
    painter.restore();
}

} // namespace corvane
