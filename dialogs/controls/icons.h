#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace corvane {

// The application's icons, one per role, so that a role looks the same on every screen
// (the folder of a row, a banner and a chip; the copy of a row and of "Copy Prompt"; …).
enum class Icon {
    enhancement,   // sparkle: enhancement rows, Enhance and Generate-title buttons
    folder,
    copy,
    back,
    trash,
    search,
    close,
    settings,
    prompt,        // a document: prompt rows
    trailing,      // chevron: rows that open something
    edit,
    clear,         // a crossed circle: clearing a field
    success,
    error,
    warning,
    info,
};

// Resource path of the icon's SVG (":/assets/icons/<name>.svg").
QString iconPath(Icon icon);

// The icon drawn in one colour at `logicalSize` pixels for the given device pixel ratio. Pixmaps
// are cached per icon, colour, size and ratio. UI thread only.
QPixmap iconPixmap(Icon icon, const QColor &color, int logicalSize, qreal devicePixelRatio = 1.0);

// A QIcon for widgets that take one (line-edit actions, menus), drawn in one colour. Colours
// change with the look, so callers build a new one on a palette change.
QIcon icon(Icon icon, const QColor &color);

// Draws the icon centred in `rect` (its smaller side is the icon's size) in one colour, at the
// painter's device pixel ratio.
void paintIcon(QPainter &painter, const QRectF &rect, Icon icon, const QColor &color);

} // namespace corvane
