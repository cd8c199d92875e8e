// Measures start-up as a user sees it: from exec of the program to its first drawn frame, and its
// resident memory once started. Prints the median of several runs as "name: value unit" lines.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

    std::vector<double> firstFrameMs, rssMb;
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
        // Settled memory: after the landing decision and the store's first open.
        QThread::msleep(2500);
        const double rss = rssMegabytes(process.processId());
        process.terminate();
        process.waitForFinished(5000);
        firstFrameMs.push_back(frameAt);
        rssMb.push_back(rss);
    }
    std::printf("startup_exec_to_first_frame: %.1f ms\n", median(firstFrameMs));
    std::printf("startup_rss_after_start: %.1f MB\n", median(rssMb));
    std::printf("startup_runs: %d runs\n", runs);
    return 0;
}
