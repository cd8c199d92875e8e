// Measures start-up as a user sees it: from exec of the program to its first drawn frame, and its
// resident memory once started. Prints the median of several runs as "name: value unit" lines.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

double rssMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/corvane");
    const int runs = qEnvironmentVariableIsSet("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 7;

    std::vector<double> firstFrameMs, trayMs, rssMb;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        QDir().mkpath(home.path() + QStringLiteral("/run"));
        QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("CORVANE_TELEMETRY_ECHO"), QStringLiteral("1"));

        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        process.start(program, {});
        QByteArray output;
        double frameAt = -1;
        while (frameAt < 0 && clock.elapsed() < 20000) {
            process.waitForReadyRead(50);
            output += process.readAll();
            if (output.contains("telemetry: startup_timing_recorded"))
                frameAt = clock.nsecsElapsed() / 1e6;
        }
        if (frameAt < 0) {
            std::fprintf(stderr, "startup bench: no first frame reported:\n%s\n", output.constData());
            return 1;
        }
        // The tray icon embedded in the tray host (tint2, started by bench/startup.sh): a small
        // window of ours in its panel at the bottom of the screen.
        double trayAt = -1;
        while (trayAt < 0 && clock.elapsed() < 20000) {
            const QString ids = tool(QStringLiteral("xdotool"), {"search", "--classname", "corvane"});
            for (const QString &id : ids.split('\n', Qt::SkipEmptyParts)) {
                QHash<QString, int> g;
                for (const QString &line : tool(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", id}).split('\n'))
                    g.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
                if (g.value("WIDTH") > 0 && g.value("WIDTH") <= 48 && g.value("Y") > 900) {
                    trayAt = clock.nsecsElapsed() / 1e6;
                    break;
                }
            }
        }
        if (trayAt >= 0)
            trayMs.push_back(trayAt);
        // Settled memory: after the landing decision and the store's first open.
        QThread::msleep(2500);
        const double rss = rssMegabytes(process.processId());
        process.terminate();
        process.waitForFinished(5000);
        firstFrameMs.push_back(frameAt);
        rssMb.push_back(rss);
    }
    std::printf("startup_exec_to_first_frame: %.1f ms\n", median(firstFrameMs));
    if (!trayMs.empty())
        std::printf("startup_exec_to_tray_icon_embedded: %.1f ms\n", median(trayMs));
    else
        std::printf("startup_exec_to_tray_icon_embedded: not seen (no tray host?)\n");
    std::printf("startup_rss_after_start: %.1f MB\n", median(rssMb));
    std::printf("startup_runs: %d runs\n", runs);
    return 0;
}
