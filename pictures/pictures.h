#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace corvane {

// The program's SVG pictures (":/assets/....svg") in a square of `side` device pixels, as Qt's SVG
// renderer draws them (pictures/svg_render.h). The sides the screens use were drawn when the
// program was built, so showing them loads neither Qt Svg nor its icon engine; any other side is
// drawn by the SVG module (libcorvane-svg.so, with Qt Svg), loaded at the first such request. The
// pixels are the same either way. Null when the picture does not exist or the module is missing.
// UI thread.
QImage svgPicture(const QString &resourcePath, int side);

// The sides drawn at build time for a picture, smallest first.
QList<int> prerenderedSides(const QString &resourcePath);

// An icon of a picture for what takes a QIcon (the tray): drawn through svgPicture at the size
// asked for, offering the prerendered sides as its own sizes.
QIcon svgPictureIcon(const QString &resourcePath);

} // namespace corvane
