// The window facility's first-frame callback: registered before or after the first frame (after
// a start-up step that waited), it runs exactly once.

#include "core/async.h"
#include "shell/window_facility.h"
#include "support/tasks.h"

#include <QApplication>
#include <QTest>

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
};

QTEST_MAIN(TestWindowFacility)
#include "test_window_facility.moc"
