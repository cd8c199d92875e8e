// The application side of the host channels against a scripted host on the channel: what each
// service sends, how it reads answers, errors and missing results, and what it logs. Plus the
// clipboard, launch at login and the single-instance hand-over.

#include "desktop/clipboard_service.h"
#include "desktop/context_overlay_service.h"
#include "desktop/host_channel.h"
#include "desktop/launch_at_login.h"
#include "desktop/launch_at_startup_notifier.h"
#include "desktop/single_instance_service.h"
#include "desktop/text_insertion_service.h"
#include "settings/preferences_service.h"
#include "support/tasks.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using corvane::testing::awaitTask;

namespace {

// A host that answers each method from a table: a value, an error, or not implemented (absent),
// and records the calls in order.
struct ScriptedHost {
    explicit ScriptedHost(const char *channelName) : channel(hostChannel(QString::fromLatin1(channelName)))
    {
        channel.setHostHandler([this](QString method, QVariant argument) -> QCoro::Task<QVariant> {
            calls.append(method);
            arguments.append(argument);
            if (errors.contains(method))
                throw HostChannelError(errors.value(method).toStdString());
            if (!answers.contains(method))
                throw HostMethodNotImplemented(method);
            co_return answers.value(method);
        });
    }
    // Removes the handler on destruction so the lambda, which captures this, cannot run after the
    // host is gone. The channel is left with no handler, so a later test that installs none gets
    // not-implemented answers.
    ~ScriptedHost() { channel.setHostHandler({}); }

    // A reference to the channel returned by hostChannel for this name; ScriptedHost does not own
    // it.
    HostChannel &channel;
    // An entry holding an invalid QVariant still counts as an answer, and the handler returns it
    // as is; that is how a host that answers with no result is scripted.
    QHash<QString, QVariant> answers;
    // Checked before answers, so an error entry wins over an answer for the same method; its text
    // becomes the HostChannelError message.
    QHash<QString, QString> errors;
    // calls and arguments are appended together, so index i of both lists describes the same call,
    // failing calls included.
    QStringList calls;
    QVariantList arguments;
};

// Captures the diagnostic lines written while it lives.
class LogCapture {
public:
    // Clears the shared list first, so each capture starts empty. The lambda captures nothing so
    // that it converts to a QtMessageHandler pointer, which is why the lines live in a static
    // rather than a member. Every message type is kept, and nothing reaches the previous handler
    // while the capture lives.
    LogCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            lines().append(message);
        });
    }
    // Restores the previous handler; the captured lines stay readable afterwards until the next
    // LogCapture clears them.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList &lines()
    {
        // One list for the whole process, shared by every LogCapture.
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler m_previous;
};

} // namespace

class TestHostChannels : public QObject {
    Q_OBJECT
private slots:
    // Each row names a TextInsertionService query, scripts the host's reply, and gives the bool
    // the service must return and the one log line expected. The row "copy text answer" scripts
    // the string "yes": QVariant would convert it to true, yet the expected result is false, so
    // the service does not count a non-bool answer as success.
    void textInsertionQueries_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("answer"); // invalid: none
        QTest::addColumn<QString>("error");   // non-empty: the host fails
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("logged");
        QTest::newRow("activate true") << "activatePreviousApp" << QVariant(true) << "" << true << "";
        // An invalid answer means the host replied with no result: the query returns false and
        // logs nothing.
        QTest::newRow("activate none") << "activatePreviousApp" << QVariant() << "" << false << "";
        QTest::newRow("activate error") << "activatePreviousApp" << QVariant() << "gone" << false
                                        << "Error activating previous app: gone";
        QTest::newRow("copy text answer") << "simulateCopy" << QVariant(QStringLiteral("yes")) << "" << false << "";
        QTest::newRow("copy error") << "simulateCopy" << QVariant() << "no xtest" << false << "Error simulating copy: no xtest";
        QTest::newRow("paste true") << "simulatePaste" << QVariant(true) << "" << true << "";
        QTest::newRow("paste error") << "simulatePaste" << QVariant() << "x" << false << "Error simulating paste: x";
        QTest::newRow("accessibility true") << "checkAccessibility" << QVariant(true) << "" << true << "";
        QTest::newRow("accessibility error") << "checkAccessibility" << QVariant() << "x" << false
                                             << "Error checking accessibility: x";
    }
    void textInsertionQueries()
    {
        QFETCH(QString, method);
        QFETCH(QVariant, answer);
        QFETCH(QString, error);
        QFETCH(bool, expected);
        QFETCH(QString, logged);
        ScriptedHost host(channels::textInsertion);
        // Error rows script only the error; their answer column is not used.
        if (error.isEmpty())
            host.answers.insert(method, answer);
        else
            host.errors.insert(method, error);
        LogCapture log;
        // Starts at the opposite of the expected value, so the comparison cannot pass unless the
        // call assigns it.
        bool result = !expected;
        // The final else covers checkAccessibility and any other method name.
        if (method == QLatin1String("activatePreviousApp"))
            result = awaitTask(TextInsertionService::activatePreviousApp());
        else if (method == QLatin1String("simulateCopy"))
            result = awaitTask(TextInsertionService::simulateCopy());
        else if (method == QLatin1String("simulatePaste"))
            result = awaitTask(TextInsertionService::simulatePaste());
        else
            result = awaitTask(TextInsertionService::checkAccessibility());
        QCOMPARE(result, expected);
        // Exactly one host call with this name: the service neither retries nor makes extra calls.
        QCOMPARE(host.calls, QStringList{method});
        // An empty logged column means nothing may be logged at all.
        QCOMPARE(LogCapture::lines(), logged.isEmpty() ? QStringList() : QStringList{logged});
    }

    // No ScriptedHost exists here, so the textInsertion channel has no handler. The two commands
    // return nothing, and their failure shows only as a log line carrying
    // HostMethodNotImplemented's text "Not implemented: <method>". getSelectedTextFromTerminal
    // yields nullopt instead of throwing.
    void commandsNeverThrow()
    {
        LogCapture log;
        // No host installed at all: the calls are answered not-implemented and logged.
        awaitTask(TextInsertionService::savePreviousApp());
        awaitTask(TextInsertionService::requestAccessibility());
        QCOMPARE(LogCapture::lines(), (QStringList{"Error saving previous app: Not implemented: savePreviousApp",
                                                   "Error requesting accessibility: Not implemented: requestAccessibility"}));
        QCOMPARE(awaitTask(TextInsertionService::getSelectedTextFromTerminal()), std::nullopt);
    }

    // insertText puts the text on the clipboard, activates the previous app, waits at least
    // pasteDelayMs and then pastes. The timer and the call list check that order and the wait.
    // Umlauts, a newline and a check mark verify that the clipboard round trip keeps the text
    // unchanged.
    void insertTextPastesAfterActivation()
    {
        ScriptedHost host(channels::textInsertion);
        host.answers.insert(QStringLiteral("activatePreviousApp"), true);
        host.answers.insert(QStringLiteral("simulatePaste"), true);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(awaitTask(TextInsertionService::insertText(QStringLiteral("Grüße\nzweite Zeile ✓"))));
        QVERIFY(timer.elapsed() >= TextInsertionService::pasteDelayMs);
        QCOMPARE(host.calls, (QStringList{"activatePreviousApp", "simulatePaste"}));
        QCOMPARE(awaitTask(ClipboardService::getFromClipboard()), QStringLiteral("Grüße\nzweite Zeile ✓"));
    }

    // A false activation stops insertText before the wait and the paste. The log wording is
    // "Failed to ...", unlike the "Error ..." lines written when the host throws, and the text is
    // still left on the clipboard.
    void insertTextStopsWhenActivationFails()
    {
        ScriptedHost host(channels::textInsertion);
        host.answers.insert(QStringLiteral("activatePreviousApp"), false);
        host.answers.insert(QStringLiteral("simulatePaste"), true);
        LogCapture log;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!awaitTask(TextInsertionService::insertText(QStringLiteral("kept on the clipboard"))));
        QVERIFY(timer.elapsed() < TextInsertionService::pasteDelayMs);
        QCOMPARE(host.calls, QStringList{"activatePreviousApp"});
        QCOMPARE(LogCapture::lines(), QStringList{"Failed to activate previous app"});
        QCOMPARE(awaitTask(ClipboardService::getFromClipboard()), QStringLiteral("kept on the clipboard"));
    }

    // want is passed to init and answer is the host's reply. running is what init returns and what
    // enabled() reports afterwards, and permission is what hasPermission() reports. In "asked off,
    // host says off" permission stays true, so a false reply counts as missing permission only
    // when enabling was asked for. A missing reply counts as running.
    void overlayInitAndPermission_data()
    {
        QTest::addColumn<bool>("want");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("permission");
        QTest::newRow("asked on, runs") << true << QVariant(true) << true << true;
        QTest::newRow("asked on, cannot run") << true << QVariant(false) << false << false;
        QTest::newRow("asked on, no answer") << true << QVariant() << true << true;
        QTest::newRow("asked off, host says on") << false << QVariant(true) << true << true;
        QTest::newRow("asked off, host says off") << false << QVariant(false) << false << true;
    }
    void overlayInitAndPermission()
    {
        QFETCH(bool, want);
        QFETCH(QVariant, answer);
        QFETCH(bool, running);
        QFETCH(bool, permission);
        ScriptedHost host(channels::contextOverlay);
        host.answers.insert(QStringLiteral("init"), answer);
        QList<bool> told;
        // The first callback receives overlay text and is unused here. The second records every
        // permission value reported.
        ContextOverlayService service([](QString) -> QCoro::Task<void> { co_return; }, [&](bool v) { told.append(v); });
        QCOMPARE(awaitTask(service.init(want)), running);
        // init sends a map whose "enabled" entry carries the requested state.
        QCOMPARE(host.arguments.value(0).toMap().value(QStringLiteral("enabled")).toBool(), want);
        QCOMPARE(service.enabled(), running);
        QCOMPARE(service.hasPermission(), permission);
        // The permission callback fires only when permission is lost, and then once with false.
        QCOMPARE(told, permission ? QList<bool>{} : QList<bool>{false});
    }

    // Every host method fails. Each failure logs one line, in call order, and the service falls
    // back: init and start report false, checkPermission reports true, and the rest only log.
    void overlayOperationsFallBack()
    {
        ScriptedHost host(channels::contextOverlay);
        host.errors.insert(QStringLiteral("init"), QStringLiteral("no display"));
        host.errors.insert(QStringLiteral("start"), QStringLiteral("no xfixes"));
        host.errors.insert(QStringLiteral("stop"), QStringLiteral("x"));
        host.errors.insert(QStringLiteral("setTheme"), QStringLiteral("x"));
        host.errors.insert(QStringLiteral("checkPermission"), QStringLiteral("x"));
        host.errors.insert(QStringLiteral("requestPermission"), QStringLiteral("x"));
        ContextOverlayService service([](QString) -> QCoro::Task<void> { co_return; }, [](bool) {});
        LogCapture log;
        QCOMPARE(awaitTask(service.init(true)), false);
        QCOMPARE(awaitTask(service.start()), false);
        awaitTask(service.stop());
        awaitTask(service.setTheme(QStringLiteral("dark")));
        QCOMPARE(awaitTask(service.checkPermission()), true);
        awaitTask(service.requestPermission());
        QCOMPARE(LogCapture::lines(), (QStringList{"Context overlay init failed: no display",
                                                   "Context overlay start failed: no xfixes",
                                                   "Context overlay stop failed: x",
                                                   "Context overlay setTheme failed: x",
                                                   "Context overlay checkPermission failed: x",
                                                   "Context overlay requestPermission failed: x"}));
        // A failed checkPermission does not withdraw permission.
        QVERIFY(service.hasPermission());

        // With answers: start's missing result counts as running; toggle stops it again.
        host.errors.clear();
        host.answers.insert(QStringLiteral("start"), QVariant());
        host.answers.insert(QStringLiteral("stop"), QVariant());
        awaitTask(service.toggle());
        QVERIFY(service.enabled());
        awaitTask(service.toggle());
        QVERIFY(!service.enabled());
        // Only the last two calls are compared, because the failing part above already made six.
        QCOMPARE(host.calls.mid(host.calls.size() - 2), (QStringList{"start", "stop"}));
    }

    // focusedText is the host's reply to readFocusedText. clicked lists the texts that must reach
    // the first callback: text that is blank after trimming, empty, or missing is not forwarded.
    void overlayHostCalls_data()
    {
        QTest::addColumn<QVariant>("focusedText"); // invalid: none
        QTest::addColumn<QStringList>("clicked");
        QTest::newRow("selected text") << QVariant(QStringLiteral("make this better")) << QStringList{"make this better"};
        QTest::newRow("spaces only") << QVariant(QStringLiteral("  \n ")) << QStringList{};
        QTest::newRow("empty") << QVariant(QString()) << QStringList{};
        QTest::newRow("none") << QVariant() << QStringList{};
    }
    void overlayHostCalls()
    {
        QFETCH(QVariant, focusedText);
        QFETCH(QStringList, clicked);
        ScriptedHost host(channels::contextOverlay);
        host.answers.insert(QStringLiteral("readFocusedText"), focusedText);
        QStringList got;
        QList<bool> told;
        ContextOverlayService service(
            [&](QString text) -> QCoro::Task<void> {
                got.append(text);
                co_return;
            },
            [&](bool v) { told.append(v); });
        // Plays the host calling into the application. The service asks the host for the focused
        // text and forwards it.
        awaitTask(host.channel.invokeApplication(QStringLiteral("onOverlayClicked")));
        QCOMPARE(got, clicked);

        // Permission changes: false, then none (counts as true: running and permitted).
        awaitTask(host.channel.invokeApplication(QStringLiteral("onPermissionChanged"), false));
        QVERIFY(!service.enabled());
        awaitTask(host.channel.invokeApplication(QStringLiteral("onPermissionChanged")));
        QVERIFY(service.enabled());
        QVERIFY(service.hasPermission());
        QCOMPARE(told, (QList<bool>{false, true}));

        // An application method the overlay service does not know throws HostMethodNotImplemented,
        // with "Not implemented: <name>" as its text.
        try {
            awaitTask(host.channel.invokeApplication(QStringLiteral("onSomethingElse")));
            QFAIL("an unknown call was answered");
        } catch (const HostMethodNotImplemented &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Not implemented: onSomethingElse"));
        }
    }

    // install() puts the service's handler on the singleInstance channel. onSecondInstance calls
    // the reveal callback and answers with an invalid QVariant. Any other method gets the same
    // empty answer without calling back, unlike the overlay service, which throws. An exception
    // from the callback is logged with a prefix and does not reach the caller.
    void singleInstanceHandOver()
    {
        int revealed = 0;
        bool fail = false;
        SingleInstanceService service([&]() -> QCoro::Task<void> {
            ++revealed;
            if (fail)
                throw std::runtime_error("window gone");
            co_return;
        });
        service.install();
        HostChannel &channel = hostChannel(QString::fromLatin1(channels::singleInstance));
        QCOMPARE(awaitTask(channel.invokeApplication(QStringLiteral("onSecondInstance"))), QVariant());
        QCOMPARE(revealed, 1);
        QCOMPARE(awaitTask(channel.invokeApplication(QStringLiteral("somethingElse"))), QVariant());
        QCOMPARE(revealed, 1);
        // Captured only from here on, so the single expected line is the failed hand-over.
        LogCapture log;
        fail = true;
        awaitTask(channel.invokeApplication(QStringLiteral("onSecondInstance")));
        QCOMPARE(LogCapture::lines(), QStringList{"Second instance handoff failed: window gone"});
    }

    // XDG_CONFIG_HOME points into a temporary directory, so the autostart entry lands there, next
    // to a fresh preferences file. The binary path contains a space to check that Exec quotes it.
    void launchAtLoginEntry()
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        PreferencesService preferences(home.path() + QStringLiteral("/corvane.ini"));
        LaunchAtLogin facility;
        const QString binary = QStringLiteral("/opt/Corvane App/bin/corvane");
        facility.setup(QStringLiteral("Corvane"), binary);
        LaunchAtStartupNotifier notifier(&preferences, &facility);
        // Off at first, since the new preferences file has no stored value.
        QVERIFY(!notifier.value());

        awaitTask(notifier.toggle());
        const QString entry = home.path() + QStringLiteral("/config/autostart/corvane.desktop");
        QCOMPARE(facility.entryPath(), entry);
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // On failure QVERIFY2 prints the whole entry.
        QVERIFY2(text.contains(QStringLiteral("\nExec=\"/opt/Corvane App/bin/corvane\"\n")), qPrintable(text));
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\nName=Corvane\n")));
        QVERIFY(notifier.value());
        // A second PreferencesService on the same file reads the value back, which shows it was
        // written to disk and not only held in memory.
        QVERIFY(PreferencesService(home.path() + QStringLiteral("/corvane.ini")).isLaunchAtStartupEnabled());

        awaitTask(notifier.setEnabled(false));
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!PreferencesService(home.path() + QStringLiteral("/corvane.ini")).isLaunchAtStartupEnabled());
        qunsetenv("XDG_CONFIG_HOME");
    }
};

QTEST_MAIN(TestHostChannels)
#include "test_host_channels.moc"
