// The glow ring's fade and turn, and the mascot's pictures, size and bobbing.
#include "enhancement/glow_border_overlay.h"
#include "settings/mascot.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <optional>

using namespace corvane;

class TestEnhancementVisuals : public QObject {
    Q_OBJECT

private slots:
    // The overlay is parented to the window and placed around a child frame.
    void glowFadesTurnsAndResets()
    {
        QWidget window;
        window.resize(760, 500);
        auto *frame = new QWidget(&window);
        frame->setGeometry(40, 40, 680, 420);
        GlowBorderOverlay glow(&window);
        glow.surround(frame);
        window.show();
        // It stays hidden until activated. It lets mouse events through, so clicks reach the frame
        // beneath.
        QVERIFY(glow.isHidden());
        QVERIFY(glow.testAttribute(Qt::WA_TransparentForMouseEvents));

        glow.setActive(true);
        QVERIFY(glow.isVisible());
        // It extends 12 pixels past each side of the frame: 40 − 12 = 28, 680 + 24 = 704 and 420 +
        // 24 = 444.
        QCOMPARE(glow.geometry(), QRect(28, 28, 704, 444));
        QTRY_COMPARE_WITH_TIMEOUT(glow.fade(), 1.0, 1000);
        QVERIFY(glow.isTurning());
        const qreal angle = glow.angle();
        QTRY_VERIFY_WITH_TIMEOUT(glow.angle() != angle, 1000);

        // The overlay follows the frame's new geometry without another surround() call: (50, 60,
        // 600, 400) becomes (38, 48, 624, 424).
        frame->setGeometry(50, 60, 600, 400);
        QCOMPARE(glow.geometry(), QRect(38, 48, 624, 424));

        // It keeps turning while it fades out. Once hidden, fade and angle are back at 0 and the
        // turning has stopped.
        glow.setActive(false);
        QVERIFY(glow.isTurning());
        QTRY_VERIFY_WITH_TIMEOUT(glow.isHidden(), 1000);
        QCOMPARE(glow.fade(), 0.0);
        QCOMPARE(glow.angle(), 0.0);
        QVERIFY(!glow.isTurning());
    }

    void mascotPictures()
    {
        for (BuddyMood mood : {BuddyMood::thinking, BuddyMood::oops, BuddyMood::happy, BuddyMood::neutral,
                               BuddyMood::sleepy})
            QVERIFY2(!QPixmap(QStringLiteral(":/assets/buddy/") + buddyMoodName(mood) + QStringLiteral(".png")).isNull(),
                     qPrintable(buddyMoodName(mood)));
        // The thinking picture is the larger one: 690 × 826 against the 600 × 616 box.
        const QSize thinking = QPixmap(QStringLiteral(":/assets/buddy/thinking.png")).size();
        // The sizes are compared by cross-multiplying, so the check holds at any common scale and
        // avoids integer-division rounding.
        const QSize box = QPixmap(QStringLiteral(":/assets/buddy/neutral.png")).size();
        QCOMPARE(thinking.width() * 600, 690 * box.width());
        QCOMPARE(thinking.height() * 616, 826 * box.height());
    }

    // The pictures scaled ahead of time are the originals scaled as the program would scale them
    // (a changed original without new scaled pictures fails here), and the palette's first-frame
    // sizes are among them.
    void mascotPicturesScaledAhead()
    {
        // Every file in the scaled folder is listed, and each one is checked against a fresh
        // scaling below.
        const QStringList names = QDir(QStringLiteral(":/assets/buddy/scaled")).entryList(QDir::Files);
        for (BuddyMood mood : {BuddyMood::sleepy, BuddyMood::neutral, BuddyMood::oops})
            for (const QSize pixels : {QSize(64, 66), QSize(128, 131)})
                QVERIFY2(QFile::exists(scaledBuddyPicturePath(mood, pixels)),
                         qPrintable(scaledBuddyPicturePath(mood, pixels)));
        // File names must follow mood-WxH.png. A name that does not match, or a mood name that is
        // not known, fails the test.
        static const QRegularExpression name(QStringLiteral("^(\\w+)-(\\d+)x(\\d+)\\.png$"));
        for (const QString &file : names) {
            const auto m = name.match(file);
            QVERIFY2(m.hasMatch(), qPrintable(file));
            std::optional<BuddyMood> mood;
            for (BuddyMood each : {BuddyMood::thinking, BuddyMood::oops, BuddyMood::happy, BuddyMood::neutral,
                                   BuddyMood::sleepy})
                if (buddyMoodName(each) == m.captured(1))
                    mood = each;
            QVERIFY2(mood, qPrintable(file));
            const QSize pixels(m.captured(2).toInt(), m.captured(3).toInt());
            const QImage ahead = QImage(QStringLiteral(":/assets/buddy/scaled/") + file)
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage now = scaleBuddyPicture(*mood, pixels);
            QCOMPARE(ahead.size(), now.size());
            // Exact on the machine that wrote them; another CPU's scaling code may round a
            // channel differently.
            int worst = 0;
            // Takes the largest difference in any channel of any pixel. The limit of 2 allows
            // rounding differences between CPUs.
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x) {
                    const QRgb a = ahead.pixel(x, y), b = now.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            QVERIFY2(worst <= 2, qPrintable(QStringLiteral("%1 differs by %2").arg(file).arg(worst)));
        }
    }

    void mascotBobs()
    {
        // Built for a size of 64, the widget reports a size hint of 74 × 91.
        Buddy buddy(BuddyMood::thinking, 64);
        QCOMPARE(buddy.sizeHint(), QSize(74, 91));
        buddy.show();
        buddy.setBobbing(true);
        QVERIFY(buddy.isBobbing());
        qreal highest = 0;
        // The assignment inside the condition keeps the largest offset seen across the polls, so
        // the bob must rise above 2 within 2 seconds.
        QTRY_VERIFY_WITH_TIMEOUT((highest = std::max(highest, buddy.bobOffset())) > 2.0, 2000);
        // The offset never exceeds 4% of the size: 0.04 × 64 = 2.56, plus a small margin for
        // floating-point error.
        QVERIFY(buddy.bobOffset() <= 0.04 * 64 + 1e-9);
        buddy.setBobbing(false);
        QVERIFY(!buddy.isBobbing());
        // Turning the bobbing off puts the offset straight back to 0.
        QCOMPARE(buddy.bobOffset(), 0.0);
    }
};

QTEST_MAIN(TestEnhancementVisuals)
#include "test_enhancement_visuals.moc"
