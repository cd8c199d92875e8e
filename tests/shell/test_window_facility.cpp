// The window facility's first-frame callback: registered before or after the first frame (after
// a start-up step that waited), it runs exactly once. Always-on-top switched off and on while the
// window is shown (the browser sign-in) keeps it shown, in place, and tells the window manager.

#include "core/async.h"
#include "shell/window_facility.h"
#include "support/tasks.h"

#include <QApplication>
#include <QProcess>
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
};

QTEST_MAIN(TestWindowFacility)
#include "test_window_facility.moc"
