/*
 * Produces images and icons of SVG resources, looking first in a build-time table of prerendered
 * pictures and otherwise falling back to an SVG module loaded on demand. svgPicture picks the
 * source; findPrerendered and fromPrerendered turn a table entry into a premultiplied ARGB32
 * image, and fromModule resolves the module's entry point once per process. PictureIconEngine
 * wraps svgPicture for QIcon users, keeping one pixmap per side and asking the style for the
 * non-normal modes.
 */
#include "pictures/pictures.h"

#include "core/log.h"
#include "core/module_loader.h"
#include "pictures/prerendered.h"
#include "pictures/svg_module.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <cstring>

namespace corvane {

namespace {

const pictures::PrerenderedPicture *findPrerendered(const QString &resourcePath, int side)
{
    const QByteArray path = resourcePath.toUtf8();
    // A linear scan that must match both the side and the UTF-8 path; with no entry at that side
    // it returns null and the caller falls back to the module.
    for (int i = 0; i < pictures::prerenderedPictureCount; ++i) {
        const pictures::PrerenderedPicture &p = pictures::prerenderedPictures[i];
        if (p.side == side && path == p.resource)
            return &p;
    }
    return nullptr;
}

QImage fromPrerendered(const pictures::PrerenderedPicture &p)
{
    QImage image(p.side, p.side, QImage::Format_ARGB32_Premultiplied);
    const unsigned char *bytes = pictures::prerenderedBytes + p.offset;
    for (int y = 0; y < p.side; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        if (p.alphaOnly) {
            // Premultiplied black: the alpha alone.
            for (int x = 0; x < p.side; ++x)
                row[x] = QRgb(bytes[y * p.side + x]) << 24;
        } else {
            // Colour entries are side × side 32-bit words stored row after row, so row y starts y
            // × side × 4 bytes in: for a 16-pixel picture, row 2 starts at byte 128.
            std::memcpy(row, bytes + std::size_t(y) * p.side * 4, std::size_t(p.side) * 4);
        }
    }
    return image;
}

QImage fromModule(const QString &resourcePath, int side)
{
    // The static initialiser runs once, so the module is loaded, and a failure logged, at most
    // once; after a failure the null entry makes every later call return a null image.
    static const pictures::SvgRenderEntry render = [] {
        const LoadedModule loaded = loadModule(pictures::svgModuleFile, pictures::svgModuleEntry);
        if (!loaded.entry)
            logLine(QStringLiteral("SVG module unavailable: ") + loaded.failure);
        return reinterpret_cast<pictures::SvgRenderEntry>(loaded.entry);
    }();
    QImage image;
    if (!render || !render(&resourcePath, side, &image))
        return {};
    return image;
}

// Draws like Qt's SVG icon engine: the picture at the smaller side of the size asked for, and the
// style's look for the disabled, active and selected modes.
class PictureIconEngine : public QIconEngine {
public:
    explicit PictureIconEngine(QString resourcePath) : m_path(std::move(resourcePath)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        QSize size = rect.size();
        // Scaling by the device pixel ratio asks for device pixels: a 16 × 16 rect on a ratio-2
        // screen requests a 32 × 32 pixmap.
        if (painter->device())
            size *= painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(size, mode, state));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        if (side <= 0)
            return {};
        // operator[] inserts an empty pixmap on first use; a picture that comes back null stays
        // null and is tried again on the next request for that side.
        QPixmap &made = m_made[side];
        if (made.isNull())
            made = QPixmap::fromImage(svgPicture(m_path, side));
        // The style is consulted only when the instance is a QApplication, since style() and
        // palette() are QApplication members; otherwise the plain picture is returned.
        if (mode == QIcon::Normal || made.isNull() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
            return made;
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, made, &option);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : prerenderedSides(m_path))
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine *clone() const override { return new PictureIconEngine(m_path); }
    QString key() const override { return QStringLiteral("corvane-picture"); }

private:
    QString m_path;
    QHash<int, QPixmap> m_made;
};

} // namespace

QImage svgPicture(const QString &resourcePath, int side)
{
    // Zero or negative sides reach neither the table nor the module.
    if (side <= 0)
        return {};
    if (const pictures::PrerenderedPicture *p = findPrerendered(resourcePath, side))
        return fromPrerendered(*p);
    return fromModule(resourcePath, side);
}

QList<int> prerenderedSides(const QString &resourcePath)
{
    const QByteArray path = resourcePath.toUtf8();
    QList<int> sides;
    for (int i = 0; i < pictures::prerenderedPictureCount; ++i)
        if (path == pictures::prerenderedPictures[i].resource)
            sides.append(pictures::prerenderedPictures[i].side);
    // Sorting gives the smallest-first order whatever order the table lists the sides in.
    std::sort(sides.begin(), sides.end());
    return sides;
}

QIcon svgPictureIcon(const QString &resourcePath)
{
    return QIcon(new PictureIconEngine(resourcePath));
}

} // namespace corvane
