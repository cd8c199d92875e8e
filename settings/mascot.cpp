#include "settings/mascot.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>
#include <QtMath>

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

void Buddy::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const bool thinking = m_mood == BuddyMood::thinking;
    const QSizeF picture = thinking ? QSizeF(kThinkingWidth * m_size, kThinkingHeight * m_size)
                                    : QSizeF(m_size, m_size * kBoxHeight);
    const QString path = QStringLiteral(":/assets/buddy/") + buddyMoodName(m_mood) + QStringLiteral(".png");
    QPixmap pixmap(path);
    if (pixmap.isNull())
        return;
    pixmap = pixmap.scaled((picture * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The box sits at the bottom centre; a larger picture overflows it upwards and sideways.
    const QPointF topLeft((width() - picture.width()) / 2.0, height() - picture.height() - m_offset);
    painter.drawPixmap(topLeft, pixmap);
}

} // namespace corvane
