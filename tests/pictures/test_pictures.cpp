// The pictures drawn when the program was built, and those the SVG module draws, against what Qt
// Svg draws the way the screens drew them before: the same pixels, in every colour role of every
// palette at a pixel ratio of 1 and 2, and Qt Svg's library is loaded only for a side that was
// not drawn at build time.

#include "dialogs/controls/icons.h"
#include "pictures/pictures.h"
#include "pictures/prerendered.h"
#include "settings/theme_colors.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>
#include <QtMath>

using namespace corvane;

namespace {

bool moduleLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libcorvane-svg.so");
}

// How an icon was drawn before the pictures were drawn at build time: Qt Svg straight into the
// pixmap, then tinted.
QImage tintedBySvg(Icon which, const QColor &color, int logicalSize, qreal ratio)
{
    const int device = qMax(1, qCeil(logicalSize * ratio));
    QPixmap pixmap(device, device);
    pixmap.fill(Qt::transparent);
    {
        QSvgRenderer renderer(iconPath(which));
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, device, device));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    return pixmap.toImage();
}

// How the brand mark was drawn: its default size scaled to the square, whole document.
QImage markBySvg(const QString &path, int side)
{
    QSvgRenderer renderer(path);
    QImage image(renderer.defaultSize().scaled(side, side, Qt::KeepAspectRatio), QImage::Format_ARGB32_Premultiplied);
    image.fill(0x00000000);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QList<Icon> allIcons()
{
    QList<Icon> icons;
    for (int i = int(Icon::enhancement); i <= int(Icon::info); ++i)
        icons.append(Icon(i));
    return icons;
}

QList<QColor> allRoleColours()
{
    QList<QColor> colours;
    for (const ThemeColors *palette : {&ThemeColors::defaultLight(), &ThemeColors::defaultDark(),
                                       &ThemeColors::minimalLight(), &ThemeColors::minimalDark()})
        for (const QColor &c : {palette->textPrimary, palette->textSecondary, palette->textTertiary, palette->textHint,
                                palette->iconMuted, palette->accent, palette->onPrimary, palette->primary})
            if (!colours.contains(c))
                colours.append(c);
    colours.append(QColor(0xff, 0x45, 0x3a, 0x80)); // translucent: a fading toast's icon
    return colours;
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    // Runs first: nothing before it may have needed the module.
    void everyPrerenderedPictureIsWhatQtSvgDraws()
    {
        QVERIFY(pictures::prerenderedPictureCount > 0);
        const QDir sources(QStringLiteral(CORVANE_SOURCE_DIR "/assets"));
        for (int i = 0; i < pictures::prerenderedPictureCount; ++i) {
            const pictures::PrerenderedPicture &p = pictures::prerenderedPictures[i];
            const QString resource = QString::fromUtf8(p.resource);
            QVERIFY2(resource.startsWith(QLatin1String(":/assets/")), p.resource);
            // The build drew the source file; the program asks for the same file in its resources.
            QFile source(sources.filePath(resource.mid(9))), compiled(resource);
            QVERIFY(source.open(QIODevice::ReadOnly) && compiled.open(QIODevice::ReadOnly));
            QCOMPARE(compiled.readAll(), source.readAll());

            const QImage drawn = svgPicture(resource, p.side);
            QCOMPARE(drawn.format(), QImage::Format_ARGB32_Premultiplied);
            QImage reference(p.side, p.side, QImage::Format_ARGB32_Premultiplied);
            reference.fill(Qt::transparent);
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            QSvgRenderer(resource).render(&painter, QRectF(0, 0, p.side, p.side));
            painter.end();
            QVERIFY2(drawn == reference, qPrintable(QStringLiteral("%1 at %2 px").arg(resource).arg(p.side)));
        }
        QVERIFY2(!moduleLoaded(), "the module was loaded for a picture drawn at build time");
    }

    void iconsAtTheScreensSizesLookAsBefore()
    {
        // Every size a screen asks for, at a pixel ratio of 1 and 2, in every role colour of every
        // palette, with a translucent one; none needs the module.
        for (Icon icon : allIcons())
            for (int size : {12, 13, 14, 15, 16, 18, 20, 24, 26, 32})
                for (qreal ratio : {1.0, 2.0})
                    for (const QColor &colour : allRoleColours()) {
                        const QPixmap shown = iconPixmap(icon, colour, size, ratio);
                        QCOMPARE(shown.devicePixelRatio(), ratio);
                        QVERIFY2(shown.toImage() == tintedBySvg(icon, colour, size, ratio),
                                 qPrintable(QStringLiteral("%1 at %2 x %3 in %4")
                                                .arg(iconPath(icon)).arg(size).arg(ratio).arg(colour.name(QColor::HexArgb))));
                    }
        for (int size : {40, 44, 48})
            for (qreal ratio : {1.0, 2.0})
                QVERIFY(iconPixmap(Icon::warning, Qt::darkGray, size, ratio).toImage()
                        == tintedBySvg(Icon::warning, Qt::darkGray, size, ratio));
        QVERIFY2(!moduleLoaded(), "the module was loaded for a size the screens use");
    }

    void brandMarkLooksAsBefore()
    {
        const QString mark = QStringLiteral(":/assets/icons/corvane.svg");
        for (int side : {16, 32, 40, 52, 80, 104})
            QVERIFY2(svgPicture(mark, side) == markBySvg(mark, side), qPrintable(QString::number(side)));
        QVERIFY(!moduleLoaded());
    }

    void trayIconDrawsLikeQtsSvgIconEngine()
    {
        const QString path = QStringLiteral(":/assets/tray_icon.svg");
        const QIcon ours = svgPictureIcon(path);
        const QIcon qts(path); // Qt's SVG icon engine (its plug-in)
        QList<QSize> offered;
        for (int side : {16, 22, 24, 32, 44, 48, 64})
            offered.append(QSize(side, side));
        QCOMPARE(ours.availableSizes(), offered);
        for (const QSize &size : offered)
            QVERIFY(ours.pixmap(size).toImage() == qts.pixmap(size).toImage());
        QVERIFY(!moduleLoaded());
        // Painted into a tray's square at a ratio of 2, and the disabled look.
        QImage a(QSize(44, 44), QImage::Format_ARGB32_Premultiplied), b = a;
        a.setDevicePixelRatio(2);
        b.setDevicePixelRatio(2);
        a.fill(Qt::transparent);
        b.fill(Qt::transparent);
        {
            QPainter pa(&a), pb(&b);
            ours.paint(&pa, QRect(0, 0, 22, 22));
            qts.paint(&pb, QRect(0, 0, 22, 22));
        }
        QVERIFY(a == b);
        QVERIFY(ours.pixmap(QSize(22, 22), QIcon::Disabled).toImage() == qts.pixmap(QSize(22, 22), QIcon::Disabled).toImage());
        QVERIFY(!moduleLoaded());
    }

    // Last: loads the module.
    void anotherSideIsDrawnByTheModuleAlike()
    {
        QVERIFY(!moduleLoaded());
        // A ratio of 1.5 asks for sides never drawn at build time.
        for (Icon icon : {Icon::search, Icon::folder, Icon::warning})
            QVERIFY(iconPixmap(icon, Qt::blue, 18, 1.5).toImage() == tintedBySvg(icon, Qt::blue, 18, 1.5));
        QVERIFY(moduleLoaded());
        const QString mark = QStringLiteral(":/assets/icons/corvane.svg");
        QVERIFY(svgPicture(mark, 21) == markBySvg(mark, 21));
        const QString tray = QStringLiteral(":/assets/tray_icon.svg");
        QVERIFY(svgPictureIcon(tray).pixmap(QSize(20, 20)).toImage() == QIcon(tray).pixmap(QSize(20, 20)).toImage());
        // What is not a picture of the program stays null rather than failing.
        QVERIFY(svgPicture(QStringLiteral(":/assets/icons/no_such_icon.svg"), 16).isNull());
        QVERIFY(svgPicture(mark, 0).isNull());
    }
};

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
