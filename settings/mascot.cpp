#include "settings/mascot.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QScreen>
#include <QVariantAnimation>
#include <QtMath>

#include <future>
#include <mutex>

#include <png.h>

namespace corvane {

namespace {

// The pictures are drawn on a 600-unit square; the box is 616 units high and the thinking
// picture, with its thought bubble, 690 × 826 units.
constexpr qreal kBoxHeight = 616.0 / 600.0;
constexpr qreal kThinkingWidth = 690.0 / 600.0;
constexpr qreal kThinkingHeight = 826.0 / 600.0;
constexpr qreal kBobAmplitude = 0.04;

// Qt 6.4 has no reduced-motion preference of its own. A desktop platform theme (GNOME, KDE) reports
// the desktop's animation switch as the general UI effect; the generic X11 theme reports every
// effect off, which says nothing, so there the mascot moves.
bool animationsAllowed()
{
    return QApplication::isEffectEnabled(Qt::UI_General) || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME");
}

QSizeF drawnSize(BuddyMood mood, int size)
{
    return mood == BuddyMood::thinking ? QSizeF(kThinkingWidth * size, kThinkingHeight * size)
                                       : QSizeF(size, size * kBoxHeight);
}

QString cacheKey(BuddyMood mood, QSize pixels)
{
    return QStringLiteral("corvane/buddy/%1/%2x%3").arg(buddyMoodName(mood)).arg(pixels.width()).arg(pixels.height());
}

// The pictures are PNG files. Qt's image reader first asks every image-format plug-in installed
// (GIF, ICO, JPEG, SVG...) whether it reads PNG, loading each of them and what they link, before
// it uses its own decoder; libpng, which that decoder is built on and Qt Gui loads anyway, reads
// them without any plug-in. Anything libpng refuses goes through Qt's reader as before.
QImage readPicture(const QString &path)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Format_ARGB32 is B, G, R, A in memory");
    QFile file(path);
    // Most sizes have no picture made ahead of time: no file, no picture.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.constData(), size_t(data.size())))
        return QImage(path);
    png.format = PNG_FORMAT_BGRA;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull()
        || !png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return QImage(path);
    }
    return image;
}

QImage makePicture(BuddyMood mood, QSize pixels)
{
    const QImage ready = readPicture(scaledBuddyPicturePath(mood, pixels));
    if (!ready.isNull())
        return ready.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return scaleBuddyPicture(mood, pixels);
}

// Pictures being made by prepare(), by cache key; each is taken once by the first paint.
struct Prepared {
    std::mutex mutex;
    QHash<QString, std::shared_future<QImage>> pictures;
};

Prepared &prepared()
{
    static Prepared p;
    return p;
}

// The mood's picture scaled to fit `pixels`. Decoding and scaling a picture costs milliseconds,
// and the mascot repaints on every frame of its bob, so each size is made once per process and
// shared by every mascot on screen.
QPixmap scaledPicture(BuddyMood mood, QSize pixels)
{
    const QString key = cacheKey(mood, pixels);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    std::shared_future<QImage> ready;
    {
        std::lock_guard lock(prepared().mutex);
        ready = prepared().pictures.take(key);
    }
    pixmap = QPixmap::fromImage(ready.valid() ? ready.get() : makePicture(mood, pixels));
    if (!pixmap.isNull())
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

QString buddyMoodName(BuddyMood mood)
{
    switch (mood) {
    case BuddyMood::thinking: return QStringLiteral("thinking");
    case BuddyMood::oops: return QStringLiteral("oops");
    case BuddyMood::happy: return QStringLiteral("happy");
    case BuddyMood::neutral: return QStringLiteral("neutral");
    case BuddyMood::sleepy: return QStringLiteral("sleepy");
    }
    return QStringLiteral("neutral");
}

QImage scaleBuddyPicture(BuddyMood mood, QSize pixels)
{
    const QImage original = readPicture(QStringLiteral(":/assets/buddy/") + buddyMoodName(mood) + QStringLiteral(".png"));
    if (original.isNull())
        return original;
    return original.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString scaledBuddyPicturePath(BuddyMood mood, QSize pixels)
{
    return QStringLiteral(":/assets/buddy/scaled/%1-%2x%3.png").arg(buddyMoodName(mood)).arg(pixels.width()).arg(pixels.height());
}

Buddy::Buddy(BuddyMood mood, int size, QWidget *parent) : QWidget(parent), m_mood(mood), m_size(size)
{
    setObjectName(QStringLiteral("buddy"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QString());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Buddy::setMood(BuddyMood mood)
{
    if (mood == m_mood)
        return;
    m_mood = mood;
    update();
}

QSize Buddy::sizeHint() const
{
    // Room for the larger thinking picture and the bob, whatever the mood, so that a change of
    // mood never moves the layout.
    return {qCeil(m_size * kThinkingWidth), qCeil(m_size * (kThinkingHeight + kBobAmplitude))};
}

void Buddy::setBobbing(bool bobbing)
{
    const bool animate = bobbing && animationsAllowed();
    if (!animate) {
        delete m_bob;
        m_bob = nullptr;
        m_offset = 0;
        update();
        return;
    }
    if (m_bob)
        return;
    // One loop is the way up and the way back, each eased in and out.
    m_bob = new QVariantAnimation(this);
    m_bob->setStartValue(0.0);
    m_bob->setEndValue(2.0);
    m_bob->setDuration(2 * kBobHalfPeriodMs);
    m_bob->setLoopCount(-1);
    connect(m_bob, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        static const QEasingCurve curve(QEasingCurve::InOutSine);
        const qreal t = value.toReal();
        m_offset = curve.valueForProgress(t <= 1.0 ? t : 2.0 - t) * kBobAmplitude * m_size;
        update();
    });
    m_bob->start();
}

bool Buddy::isBobbing() const
{
    return m_bob != nullptr;
}

void Buddy::prepare(std::initializer_list<BuddyMood> moods, int size)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    std::lock_guard lock(prepared().mutex);
    for (BuddyMood mood : moods) {
        const QSize pixels = (drawnSize(mood, size) * ratio).toSize();
        const QString key = cacheKey(mood, pixels);
        if (!prepared().pictures.contains(key))
            prepared().pictures.insert(key, std::async(std::launch::async, makePicture, mood, pixels).share());
    }
}

void Buddy::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const QSizeF picture = drawnSize(m_mood, m_size);
    QPixmap pixmap = scaledPicture(m_mood, (picture * ratio).toSize());
    if (pixmap.isNull())
        return;
    pixmap.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The box sits at the bottom centre; a larger picture overflows it upwards and sideways.
    const QPointF topLeft((width() - picture.width()) / 2.0, height() - picture.height() - m_offset);
    painter.drawPixmap(topLeft, pixmap);
}

} // namespace corvane
