/*
 * Draws an SVG file into a transparent, antialiased premultiplied square through QSvgRenderer.
 */
#include "pictures/svg_render.h"

#include <QPainter>
#include <QSvgRenderer>

namespace corvane::pictures {

QImage renderSvgSquare(const QString &path, int side)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid() || side <= 0)
        return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, so clearing them first keeps the unpainted areas
    // transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    return image;
}

} // namespace corvane::pictures
