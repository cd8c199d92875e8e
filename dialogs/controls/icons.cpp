/*
 * Maps each Icon role to an SVG resource and turns it into one-colour pixmaps. iconPixmap is the
 * shared path: it looks in a process-wide cache keyed by icon, colour, logical size and ratio. On
 * a miss, renderTinted rasterises the SVG at device pixels and floods its shape with the colour.
 * icon() and paintIcon() both go through iconPixmap and so share the cache, which is a
 * function-local static without locking.
 */
#include "dialogs/controls/icons.h"

#include "pictures/pictures.h"

#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QtMath>

namespace corvane {

namespace {
// The SVGs are drawn in black; tinting keeps only their shape (SourceIn), so any colour,
// including translucent ones, comes out exactly. The shapes at the sizes the screens use were
// drawn when the program was built.
QPixmap renderTinted(Icon which, const QColor &color, int logicalSize, qreal ratio)
{
    // Rounds up to whole device pixels, with at least 1. For example, 20 logical px at ratio 1.5
    // gives 30, and a zero size still gives a valid image.
    const int device = qMax(1, qCeil(logicalSize * ratio));
    QImage image = svgPicture(iconPath(which), device);
    // When svgPicture yields a null image, a transparent square of the same size is used, so the
    // result is a blank icon of the requested size rather than a null pixmap.
    if (image.isNull()) {
        image = QImage(device, device, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // With the ratio set, the pixmap lays out at its logical size: 30 device px at 1.5 occupies
    // 20.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

struct CacheKey {
    Icon icon;
    QRgb color;
    int size;
    // The ratio is kept as a rounded percent so floating ratios compare exactly: 1.25 becomes 125,
    // and ratios within 0.005 share one entry.
    int ratioPercent;
    bool operator==(const CacheKey &) const = default;
};

size_t qHash(const CacheKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, int(key.icon), key.color, key.size, key.ratioPercent);
}
} // namespace

QString iconPath(Icon icon)
{
    // Used only if `icon` holds a value no case matches.
    const char *name = "prompt";
    switch (icon) {
    case Icon::enhancement: name = "sparkle"; break;
    case Icon::folder: name = "folder"; break;
    case Icon::copy: name = "copy"; break;
    case Icon::back: name = "back"; break;
    case Icon::trash: name = "trash"; break;
    case Icon::search: name = "search"; break;
    case Icon::close: name = "close"; break;
    case Icon::settings: name = "settings"; break;
    case Icon::prompt: name = "prompt"; break;
    case Icon::trailing: name = "chevron_right"; break;
    case Icon::edit: name = "edit"; break;
    case Icon::clear: name = "clear"; break;
    case Icon::success: name = "success"; break;
    case Icon::error: name = "error"; break;
    case Icon::warning: name = "warning"; break;
    case Icon::info: name = "info"; break;
    }
    // For example, Icon::trailing gives ":/assets/icons/chevron_right.svg".
    return QStringLiteral(":/assets/icons/%1.svg").arg(QLatin1String(name));
}

QPixmap iconPixmap(Icon icon, const QColor &color, int logicalSize, qreal devicePixelRatio)
{
    static QHash<CacheKey, QPixmap> cache;
    const CacheKey key{icon, color.rgba(), logicalSize, qRound(devicePixelRatio * 100)};
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    // Themes have a handful of colours, but animated colours could grow the cache without end.
    if (cache.size() > 512)
        cache.clear();
    QPixmap pixmap = renderTinted(icon, color, logicalSize, devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon icon(Icon which, const QColor &color)
{
    QIcon result;
    // Eight pixmaps, at four sizes and ratios 1 and 2, so QIcon can pick the nearest for whatever
    // size a widget asks.
    for (int size : {16, 20, 24, 32})
        for (qreal ratio : {1.0, 2.0})
            result.addPixmap(iconPixmap(which, color, size, ratio));
    return result;
}

void paintIcon(QPainter &painter, const QRectF &rect, Icon which, const QColor &color)
{
    const qreal side = qMin(rect.width(), rect.height());
    // Falls back to ratio 1 when the painter has no device.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The cache key uses the side rounded to whole pixels, while drawing fills the exact
    // fractional square. A 13.4 px side renders at 13 and is scaled to 13.4.
    const QPixmap pixmap = iconPixmap(which, color, qRound(side), ratio);
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

} // namespace corvane
