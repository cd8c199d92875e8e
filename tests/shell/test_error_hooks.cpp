/*
 * Checks ErrorHooks: an exception escaping a Qt event handler and one thrown inside a detached
 * coroutine are both logged as info messages. Only once a container is attached are they also
 * recorded through its telemetry sink as error_occurred events. init installs the hooks before
 * each test, and cleanup detaches the container again. main builds a CorvaneApplication instead of
 * using QTEST_MAIN, so the tests run under the program's own application class.
 */
#include "core/async.h"
#include "core/telemetry.h"
#include "shell/app_container.h"
#include "shell/error_hooks.h"

#include <QTest>

#include <stdexcept>

using namespace corvane;

namespace {
struct RecordingSink : TelemetrySink {
    QList<QPair<QString, QVariantMap>> events;
    void track(const QString &event, const QVariantMap &properties) override { events.append({event, properties}); }
};

// Throws from every event it receives, to exercise the framework hook.
struct BrokenWidget : QObject {
    bool event(QEvent *) override { throw std::runtime_error("paint failed"); }
};

QCoro::Task<void> failingTask()
{
    // Suspending first means the throw happens later, from the event loop, after startDetached has
    // returned, when nothing is awaiting the task.
    co_await delay(1);
    throw std::logic_error("nobody awaited this");
}
} // namespace

class TestErrorHooks : public QObject {
    Q_OBJECT
private slots:
    void init() { ErrorHooks::install(); }
    void cleanup() { ErrorHooks::attachContainer(nullptr); }

    void nothingIsRecordedBeforeTheContainerExists()
    {
        RecordingSink sink;
        AppContainer container(nullptr, nullptr, &sink);
        // ignoreMessage also makes the test fail if this message is never logged.
        QTest::ignoreMessage(QtInfoMsg, "Unhandled asynchronous error: nobody awaited this");
        startDetached(failingTask());
        // Gives the delayed task time to throw. No events may have reached the sink, because no
        // container is attached.
        QTest::qWait(50);
        QVERIFY(sink.events.isEmpty());
    }

    void bothHooksRecordErrorOccurred()
    {
        RecordingSink sink;
        AppContainer container(nullptr, nullptr, &sink);
        ErrorHooks::attachContainer(&container);

        // An exception escaping an event handler reaches the framework hook, not terminate().
        BrokenWidget broken;
        QTest::ignoreMessage(QtInfoMsg, "UI framework error (std::runtime_error): paint failed");
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&broken, &event);

        QTest::ignoreMessage(QtInfoMsg, "Unhandled asynchronous error: nobody awaited this");
        startDetached(failingTask());
        // Waits for the asynchronous error to arrive as the second event.
        QTRY_COMPARE(sink.events.size(), 2);

        // The framework event comes first because sendEvent delivers it synchronously, before the
        // detached task has run.
        const auto &[frameworkName, framework] = sink.events.at(0);
        QCOMPARE(frameworkName, QStringLiteral("error_occurred"));
        QCOMPARE(framework.value("error_type").toString(), QStringLiteral("std::runtime_error"));
        QCOMPARE(framework.value("category").toString(), QStringLiteral("ui_framework"));
        QVERIFY(framework.contains("elapsed_ms_since_launch"));

        const auto &[asyncName, async] = sink.events.at(1);
        QCOMPARE(asyncName, QStringLiteral("error_occurred"));
        QCOMPARE(async.value("error_type").toString(), QStringLiteral("std::logic_error"));
        QCOMPARE(async.value("category").toString(), QStringLiteral("platform_dispatcher"));
    }
};

int main(int argc, char **argv)
{
    CorvaneApplication app(argc, argv);
    TestErrorHooks test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_error_hooks.moc"
