#pragma once

#include <QImage>
#include <QWidget>

#include <initializer_list>

class QVariantAnimation;

namespace corvane {

// The mascot's moods; each has a picture at ":/assets/buddy/<mood>.png".
enum class BuddyMood { thinking, oops, happy, neutral, sleepy };

QString buddyMoodName(BuddyMood mood);

// The mood's picture smoothly scaled from its original to fit `pixels` (keeping its shape).
QImage scaleBuddyPicture(BuddyMood mood, QSize pixels);
// Where a picture scaled ahead of time to exactly `pixels` is kept among the resources
// (tools/buddy-pictures writes them with scaleBuddyPicture). The sizes the palette's empty and
// error states draw are there, so a returning user's first frame decodes a small picture instead
// of a 600-pixel original.
QString scaledBuddyPicturePath(BuddyMood mood, QSize pixels);

// The mascot: a picture of size s in a box s wide and 616/600 × s high (the thinking picture is
// larger and overflows its box upwards and to the sides). It can bob gently up and down, unless
// the desktop has turned UI animations off. Hidden from screen readers; never takes focus.
// UI thread only. Used by the enhancement dialog and by empty states across screens.
class Buddy : public QWidget {
    Q_OBJECT
public:
    explicit Buddy(BuddyMood mood, int size = 64, QWidget *parent = nullptr);

    BuddyMood mood() const { return m_mood; }
    void setMood(BuddyMood mood);
    int pictureSize() const { return m_size; }
    void setBobbing(bool bobbing);
    bool isBobbing() const;
    // The current upward shift in pixels (0 … 4 % of the size).
    qreal bobOffset() const { return m_offset; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kBobHalfPeriodMs = 1400;

    // Starts making the pictures of these moods at this size (for the primary screen's pixel
    // ratio) on worker threads, so that a mascot in the first frame finds its picture ready
    // instead of decoding it while the frame waits. Call once a QGuiApplication exists.
    static void prepare(std::initializer_list<BuddyMood> moods, int size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BuddyMood m_mood;
    int m_size;
    qreal m_offset = 0;
    QVariantAnimation *m_bob = nullptr;
};

} // namespace corvane
