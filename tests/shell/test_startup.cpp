// Starts the real program under the test X server (with a window manager) in an isolated home and
// checks what a user would see: the window, the database it creates, single instance, clean exit.

#include "shell/launch_clock.h"
#include "shell/window_facility.h"
#include "test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The program's window as the window manager sees it (xdotool matches names without regard to
// case, and Qt's helper windows are named after the program too).
QString findWindow(bool onlyVisible)
{
    QStringList args{QStringLiteral("search")};
    if (onlyVisible)
        args << QStringLiteral("--onlyvisible");
    args << QStringLiteral("--name") << QStringLiteral("^Corvane$");
    const QStringList ids = runTool(QStringLiteral("xdotool"), args).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids)
        if (runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}) == QLatin1String("Corvane"))
            return id;
    return {};
}

int userVersion(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt *stmt = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return version;
}

// The file names of the shared libraries mapped into a running process.
QStringList loadedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        const QString name = slash >= 0 ? QString::fromUtf8(line.mid(slash + 1)) : QString();
        if (name.contains(QLatin1String(".so")) && !names.contains(name))
            names.append(name);
    }
    return names;
}

class Instance {
public:
    explicit Instance(const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("CORVANE_TELEMETRY_ECHO"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
    }
    void start() { process.start((corvane::test::binDir() + QStringLiteral("/corvane")), {}); }

    // Waits until the program has printed a line containing `text`.
    bool waitForLine(const QString &text, int timeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output.contains(text)) {
            if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return output.contains(text);
            process.waitForReadyRead(100);
            output += QString::fromUtf8(process.readAll());
        }
        return true;
    }

    QProcess process;
    QString output;

};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void elapsedMsSinceLaunch_data()
    {
        QTest::addColumn<bool>("launchSet");
        QTest::addColumn<qint64>("elapsedMicros");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("unset") << false << qint64(5000) << qint64(0);
        QTest::newRow("1999 us") << true << qint64(1999) << qint64(1);
        QTest::newRow("999 us") << true << qint64(999) << qint64(0);
        QTest::newRow("2 s") << true << qint64(2'000'000) << qint64(2000);
    }
    void elapsedMsSinceLaunch()
    {
        QFETCH(bool, launchSet);
        QFETCH(qint64, elapsedMicros);
        QFETCH(qint64, expectedMs);
        const qint64 launch = 1'700'000'000'000'000;
        QCOMPARE(corvane::elapsedMsBetween(launchSet ? std::optional<qint64>(launch) : std::nullopt, launch + elapsedMicros),
                 expectedMs);
    }

    void startsShowsWindowAndCreatesStore_data()
    {
        QTest::addColumn<bool>("onboardingCompleted");
        QTest::addColumn<QString>("landingLine");
        QTest::addColumn<bool>("visibleAfterLanding");
        QTest::addColumn<QRect>("frame");
        // A first run shows onboarding, whose frame is taller. The frame is centred on the
        // 1920 x 1080 screen; the window holds it with see-through room around it.
        QTest::newRow("first run stays visible")
            << false << "First run detected, showing onboarding" << true << QRect(620, 240, 680, 600);
        QTest::newRow("returning user lands in the tray")
            << true << "Window hidden, app running in tray" << false << QRect(620, 330, 680, 420);
    }
    void startsShowsWindowAndCreatesStore()
    {
        QFETCH(bool, onboardingCompleted);
        QFETCH(QString, landingLine);
        QFETCH(bool, visibleAfterLanding);
        QFETCH(QRect, frame);
        const QRect window = frame.marginsAdded(corvane::WindowFacility::frameMargins);
        const QString geometry = QStringLiteral("Position: %1,%2 (screen: 0)\n  Geometry: %3x%4")
                                     .arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height());
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test X server (run through scripts/test)");

        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (onboardingCompleted) {
            QSettings ini(home.path() + QStringLiteral("/.config/corvane/corvane.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("onboarding_completed"), true);
            ini.sync();
        }

        Instance app(home.path());
        app.start();
        QVERIFY2(app.waitForLine(QStringLiteral("telemetry: app_launched")), qPrintable(app.output));
        QVERIFY2(app.waitForLine(QStringLiteral("telemetry: startup_timing_recorded {\"duration_ms\":")), qPrintable(app.output));

        // The window: borderless, centred, off the taskbar. Checked while it is mapped: a returning
        // user's window hides again right after its first frame, and the window manager drops
        // _NET_WM_STATE from a withdrawn window, so that row checks it once a second start shows it.
        const auto checkShownWindow = [&geometry] {
            const QString window = findWindow(true);
            QVERIFY2(!window.isEmpty(), "no visible Corvane window");
            QString shown;
            QTRY_VERIFY2_WITH_TIMEOUT(
                (shown = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window})).contains(geometry),
                qPrintable(shown), 5000);
            const QString state = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")});
            QVERIFY2(state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")), qPrintable(state));
            QVERIFY2(state.contains(QStringLiteral("_NET_WM_STATE_ABOVE")), qPrintable(state));
        };
        QVERIFY2(!findWindow(false).isEmpty(), "no Corvane window");
        if (visibleAfterLanding) {
            checkShownWindow();
            if (QTest::currentTestFailed())
                return;
        }

        QVERIFY2(app.waitForLine(landingLine), qPrintable(app.output));
        QTRY_COMPARE_WITH_TIMEOUT(findWindow(true).isEmpty(), !visibleAfterLanding, 5000);

        // The store is created and upgraded on its first operation (the change watcher's first tick).
        const QString db = home.path() + QStringLiteral("/.local/share/corvane/corvane.db");
        QTRY_COMPARE_WITH_TIMEOUT(userVersion(db), 4, 10000);

        // Settled, it has loaded nothing that only downloads, sign-in or the model files' checks use:
        // those libraries load when first needed (the keyring module at the first keyring call, the
        // network module with Qt Network, Kerberos and libproxy at the first request). Nor any
        // image-format plug-in: the mascot's PNG pictures are read without them. Nor Qt Svg, its
        // icon engine or the program's SVG module: the icons, the brand mark and the tray icon were
        // drawn when the program was built. SQLite and the X test and resource extensions are
        // linked from their archives, and QCoro's library is not used at all.
        const QStringList libraries = loadedLibraries(app.process.processId());
        QVERIFY(libraries.size() > 10);
        for (const char *later : {"libcrypto.so", "libQt6Concurrent.so", "libqt6keychain.so", "libcorvane-keyring.so",
                                  "libcorvane-network.so", "libQt6Network.so", "libgssapi_krb5.so", "libproxy.so",
                                  "libqgif.so", "libqico.so", "libqjpeg.so", "libjpeg.so", "libqsvg.so",
                                  "libQt6Svg.so", "libqsvgicon.so", "libcorvane-svg.so", "libsqlite3.so",
                                  "libQCoro6Core.so", "libxcb-res.so", "libxcb-xtest.so"})
            QVERIFY2(!libraries.join(QLatin1Char(' ')).contains(QLatin1String(later)), later);

        // A second start hands over to the running instance and exits; the window comes up.
        Instance second(home.path());
        second.start();
        QVERIFY(second.process.waitForFinished(10000));
        QCOMPARE(second.process.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!findWindow(true).isEmpty(), 5000);
        QCOMPARE(app.process.state(), QProcess::Running);
        checkShownWindow();
        if (QTest::currentTestFailed())
            return;

        // Asked to quit, it ends cleanly.
        app.process.terminate();
        QVERIFY(app.process.waitForFinished(10000));
        QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process.exitCode(), 0);
        // Its single-instance socket went with it.
        QVERIFY(!QFile::exists(home.path() + QStringLiteral("/run/corvane.sock")));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
