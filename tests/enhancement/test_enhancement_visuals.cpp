// The glow ring's fade and turn, and the mascot's pictures, size and bobbing.
#include "enhancement/glow_border_overlay.h"
#include "settings/mascot.h"

#include <QPixmap>
#include <QTest>

using namespace corvane;

class TestEnhancementVisuals : public QObject {
    Q_OBJECT

private slots:
    void glowFadesTurnsAndResets()
    {
        QWidget window;
        window.resize(760, 500);
        auto *frame = new QWidget(&window);
        frame->setGeometry(40, 40, 680, 420);
        GlowBorderOverlay glow(&window);
        glow.surround(frame);
        window.show();
        QVERIFY(glow.isHidden());
        QVERIFY(glow.testAttribute(Qt::WA_TransparentForMouseEvents));

        glow.setActive(true);
        QVERIFY(glow.isVisible());
        QCOMPARE(glow.geometry(), QRect(28, 28, 704, 444));
        QTRY_COMPARE_WITH_TIMEOUT(glow.fade(), 1.0, 1000);
        QVERIFY(glow.isTurning());
        const qreal angle = glow.angle();
        QTRY_VERIFY_WITH_TIMEOUT(glow.angle() != angle, 1000);

        frame->setGeometry(50, 60, 600, 400);
        QCOMPARE(glow.geometry(), QRect(38, 48, 624, 424));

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
        const QSize box = QPixmap(QStringLiteral(":/assets/buddy/neutral.png")).size();
        QCOMPARE(thinking.width() * 600, 690 * box.width());
        QCOMPARE(thinking.height() * 616, 826 * box.height());
    }

    void mascotBobs()
    {
        Buddy buddy(BuddyMood::thinking, 64);
        QCOMPARE(buddy.sizeHint(), QSize(74, 91));
        buddy.show();
        buddy.setBobbing(true);
        QVERIFY(buddy.isBobbing());
        qreal highest = 0;
        QTRY_VERIFY_WITH_TIMEOUT((highest = std::max(highest, buddy.bobOffset())) > 2.0, 2000);
        QVERIFY(buddy.bobOffset() <= 0.04 * 64 + 1e-9);
        buddy.setBobbing(false);
        QVERIFY(!buddy.isBobbing());
        QCOMPARE(buddy.bobOffset(), 0.0);
    }
};

QTEST_MAIN(TestEnhancementVisuals)
#include "test_enhancement_visuals.moc"
