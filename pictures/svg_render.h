#pragma once

#include <QImage>
#include <QString>

namespace corvane::pictures {

// Draws the SVG file at `path` (a resource path too) to fill a transparent, premultiplied ARGB32
// square of `side` pixels, antialiased. The one way a picture of the program is drawn: at build
// time (corvane-prerender-pictures) and by the SVG module alike, so both give the same pixels.
// Null when the file is missing or is not an SVG.
QImage renderSvgSquare(const QString &path, int side);

} // namespace corvane::pictures
