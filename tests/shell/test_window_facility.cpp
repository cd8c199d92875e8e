// The window facility's first-frame callback: registered before or after the first frame (after
// a start-up step that waited), it runs exactly once. Always-on-top switched off and on while the
// window is shown (the browser sign-in) keeps it shown, in place, and tells the window manager.
// Its see-through window on a desktop without a compositor: the corners outside the rounded frame
// show what lies behind, not black.

#include "core/async.h"
#include "shell/window_facility.h"
#include "support/tasks.h"

#include "shell/x11_window_hints.h"

#include <QApplication>
#include <QBackingStore>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>

namespace {
// The window manager's view of the window: its _NET_WM_STATE atoms.
QString wmState(QWidget *window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                          QStringLiteral("_NET_WM_STATE")});
    xprop.waitForFinished(10000);
    return QString::fromUtf8(xprop.readAllStandardOutput());
}
} // namespace

using namespace corvane;

class TestWindowFacility : public QObject {
    Q_OBJECT
private slots:
    void firstFrameCallbackCannotBeMissed()
    {
        WindowFacility facility;
        facility.initialise();
        int early = 0, late = 0;
        QObject context;
        facility.whenFirstFrameDrawn(&context, [&] { ++early; });

        WindowOptions options;
        options.physicalSize = QSize(680, 420);
        facility.waitUntilReadyToShow(options, [&] { facility.show(); });
        QTRY_VERIFY_WITH_TIMEOUT(facility.firstFrameDrawnAlready(), 10000);
        QCOMPARE(early, 1);

        // A start-up step that really waits lets the first frame pass before the callback is
        // connected; it still runs.
        testing::awaitTask(delay(200));
        facility.whenFirstFrameDrawn(&context, [&] { ++late; });
        QTRY_COMPARE(late, 1);

        facility.window()->update();
        facility.window()->repaint();
        QTest::qWait(100);
        QCOMPARE(early, 1);
        QCOMPARE(late, 1);
    }

    void alwaysOnTopSwitchesInPlace()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server");
        WindowFacility facility;
        WindowOptions options;
        options.physicalSize = QSize(680, 420);
        facility.waitUntilReadyToShow(options, [&] { facility.show(); });
        QWidget *window = facility.window();
        QTRY_VERIFY_WITH_TIMEOUT(wmState(window).contains(QStringLiteral("_NET_WM_STATE_ABOVE")), 10000);
        const QPoint place = window->pos();

        facility.setAlwaysOnTop(false);
        QVERIFY(!facility.isAlwaysOnTop());
        QTRY_VERIFY_WITH_TIMEOUT(!wmState(window).contains(QStringLiteral("_NET_WM_STATE_ABOVE")), 10000);
        QVERIFY(window->isVisible());
        QCOMPARE(window->pos(), place);

        facility.setAlwaysOnTop(true);
        QVERIFY(facility.isAlwaysOnTop());
        QTRY_VERIFY_WITH_TIMEOUT(wmState(window).contains(QStringLiteral("_NET_WM_STATE_ABOVE")), 10000);
        QVERIFY(window->isVisible());
        // The skip-taskbar state set at the first show stays.
        QVERIFY(wmState(window).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    }

    void cornersShowTheDesktopWithoutACompositor()
    {
        if (x11::compositorRunning())
            QSKIP("a compositor runs on this display; the corners are see-through there");
        // A red window behind, standing for whatever the user has open.
        QWidget behind(nullptr, Qt::FramelessWindowHint);
        QPalette red = behind.palette();
        red.setColor(QPalette::Window, Qt::red);
        behind.setPalette(red);
        behind.setAutoFillBackground(true);
        behind.setGeometry(100, 100, 900, 700);
        behind.show();
        QVERIFY(QTest::qWaitForWindowExposed(&behind));

        // The floating frame, as the root application paints it: a white rounded surface.
        class Frame : public QWidget {
        public:
            using QWidget::QWidget;

        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                p.drawRoundedRect(QRectF(rect()), WindowFacility::frameCornerRadius, WindowFacility::frameCornerRadius);
            }
        };
        WindowFacility facility;
        facility.initialise();
        auto *frame = new Frame(facility.window());
        WindowOptions options;
        options.physicalSize = QSize(680, 420);
        options.centre = false;
        facility.waitUntilReadyToShow(options, [&] { facility.show(); });
        facility.window()->move(200, 200);
        frame->setGeometry(facility.window()->contentsRect());
        QVERIFY(QTest::qWaitForWindowExposed(facility.window()));
        QTRY_COMPARE_WITH_TIMEOUT(facility.window()->geometry().topLeft(), QPoint(200, 200), 5000);

        const auto pixelAt = [](QPoint global) {
            const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return QColor(screen.pixel(global));
        };
        const QRect g = facility.frameRect();
        QTRY_COMPARE_WITH_TIMEOUT(pixelAt(g.center()), QColor(Qt::white), 5000);
        // Each corner: the red window behind shows through the cut-out.
        for (const QPoint corner : {g.topLeft(), g.topRight(), g.bottomLeft(), g.bottomRight()})
            QTRY_COMPARE_WITH_TIMEOUT(pixelAt(corner), QColor(Qt::red), 5000);
        // Just inside the rounding, the frame.
        QCOMPARE(pixelAt(g.topLeft() + QPoint(12, 12)), QColor(Qt::white));
    }

    // A hidden window gives its image (the backing store shared with the X server) back, and is
    // drawn whole when it is shown again: every part of the frame, not only what changed.
    void hiddenWindowGivesItsImageBack()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server");
        // Four quarters of four colours: a part left undrawn after the show would keep the
        // colour of the desktop behind.
        class Quarters : public QWidget {
        public:
            using QWidget::QWidget;

        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                const QRect r = rect();
                const QPoint c = r.center();
                p.fillRect(QRect(r.topLeft(), c), Qt::blue);
                p.fillRect(QRect(QPoint(c.x(), r.top()), QPoint(r.right(), c.y())), Qt::green);
                p.fillRect(QRect(QPoint(r.left(), c.y()), QPoint(c.x(), r.bottom())), Qt::yellow);
                p.fillRect(QRect(c, r.bottomRight()), Qt::magenta);
            }
        };
        WindowFacility facility;
        facility.initialise();
        auto *frame = new Quarters(facility.window());
        WindowOptions options;
        options.physicalSize = QSize(680, 420);
        options.backgroundColor = Qt::white;
        facility.waitUntilReadyToShow(options, [&] { facility.show(); });
        frame->setGeometry(facility.window()->contentsRect());
        QVERIFY(QTest::qWaitForWindowExposed(facility.window()));
        QBackingStore *store = facility.window()->backingStore();
        QVERIFY(store);
        QTRY_COMPARE_WITH_TIMEOUT(store->size(), facility.window()->size(), 5000);

        const auto pixelAt = [](QPoint global) {
            const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return QColor(screen.pixel(global));
        };
        const auto drawnWhole = [&] {
            const QRect g = facility.frameRect();
            const QPoint step(g.width() / 4, g.height() / 4);
            return pixelAt(g.topLeft() + step) == QColor(Qt::blue)
                && pixelAt(QPoint(g.right() - step.x(), g.top() + step.y())) == QColor(Qt::green)
                && pixelAt(QPoint(g.left() + step.x(), g.bottom() - step.y())) == QColor(Qt::yellow)
                && pixelAt(g.bottomRight() - step) == QColor(Qt::magenta);
        };
        QTRY_VERIFY_WITH_TIMEOUT(drawnWhole(), 5000);

        // A hide keeps the image for a show soon after; the start-up's hide gives it back at once.
        facility.hide();
        QCOMPARE(store->size(), facility.window()->size());
        facility.releaseHiddenImage();
        QCOMPARE(store->size(), QSize(1, 1));
        QTRY_VERIFY_WITH_TIMEOUT(pixelAt(facility.frameRect().center()) != QColor(Qt::magenta), 5000);

        // Rounds: shown again after the image went, then hidden long enough for it to go by
        // itself; a show before that keeps it.
        facility.setImageKeptWhileHiddenMs(300);
        for (int round = 0; round < 2; ++round) {
            facility.show();
            QVERIFY(QTest::qWaitForWindowExposed(facility.window()));
            QTRY_VERIFY_WITH_TIMEOUT(drawnWhole(), 5000);
            QCOMPARE(store->size(), facility.window()->size());
            facility.hide();
            QTest::qWait(100);
            facility.show();
            QTest::qWait(400);
            QCOMPARE(store->size(), facility.window()->size());
            QTRY_VERIFY_WITH_TIMEOUT(drawnWhole(), 5000);
            facility.hide();
            QTRY_COMPARE_WITH_TIMEOUT(store->size(), QSize(1, 1), 5000);
        }
    }
};

QTEST_MAIN(TestWindowFacility)
#include "test_window_facility.moc"
