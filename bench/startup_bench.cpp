// Measures start-up as a user sees it: from exec of the program to its first drawn frame, to its
// tray icon, and its resident memory once started, for a first run (empty library, onboarding on
// screen), a returning user with an empty library and one with 10,000 prompts. Prints the median
// of several runs as "name: value unit" lines, then where the time of the first frame went (the
// program's own start-up trace, median per stage).

#include "prompt_generator.h"

#include "library/app_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace corvane;

namespace {

struct Scenario {
    const char *name;
    bool onboardingCompleted;
    int prompts;
    // Every online service configured, at a fake service that answers only after 2 s.
    bool slowServices = false;
};

// The local fake service, started once for the slow-services runs.
struct SlowService {
    QProcess process;
    QTemporaryDir root;
    int port = 0;

    bool start()
    {
        process.start(QStringLiteral("python3"), {QStringLiteral(CORVANE_FAKE_SERVICE), QStringLiteral("--root"), root.path()});
        if (!process.waitForStarted(10000))
            return false;
        while (process.state() == QProcess::Running && !process.canReadLine())
            process.waitForReadyRead(200);
        const QByteArray line = process.readLine().trimmed();
        port = line.startsWith("PORT ") ? line.mid(5).toInt() : 0;
        if (port <= 0)
            return false;
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-X"), QStringLiteral("POST"),
                                            QStringLiteral("-d"), QStringLiteral("{\"delay_ms\": 2000}"),
                                            QStringLiteral("http://127.0.0.1:%1/_online").arg(port)});
        return curl.waitForFinished(10000) && curl.exitCode() == 0;
    }
    ~SlowService()
    {
        process.terminate();
        process.waitForFinished(3000);
    }
};
SlowService *slowService = nullptr;

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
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

// A library as the store itself would hold it: the store creates its schema, then the generated
// prompts (search benchmark's mix: titles of 3-10 words, contents of about 400 characters, some
// non-ASCII, folders, usage) go in with one transaction.
bool fillLibrary(const QString &path, int count)
{
    {
        AppDatabase db(path);
        QEventLoop loop;
        bool done = false;
        [](AppDatabase &db, bool &done, QEventLoop &loop) -> QCoro::Task<void> {
            co_await db.getAllPrompts();
            done = true;
            loop.quit();
        }(db, done, loop);
        if (!done)
            loop.exec();
        db.close();
    }
    const QDateTime now = QDateTime::currentDateTime();
    testing::LibraryShape shape;
    shape.prompts = count;
    const QList<Folder> folders = testing::generateFolders(shape.folders, now);
    const QList<Prompt> prompts = testing::generatePrompts(shape, now);

    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *folder = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO folders (id, name, created_at) VALUES (?1, ?2, ?3)", -1, &folder, nullptr);
    for (const Folder &f : folders) {
        const QByteArray name = f.name().toUtf8();
        sqlite3_bind_int64(folder, 1, f.id());
        sqlite3_bind_text(folder, 2, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(folder, 3, f.createdAt().toSecsSinceEpoch());
        sqlite3_step(folder);
        sqlite3_reset(folder);
    }
    sqlite3_finalize(folder);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO prompts (title, content, created_at, updated_at, last_used_at, usage_count, folder_id) "
                           "VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6)", -1, &insert, nullptr);
    for (const Prompt &p : prompts) {
        const QByteArray title = p.title().toUtf8();
        const QByteArray content = p.content().toUtf8();
        sqlite3_bind_text(insert, 1, title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, content.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, p.createdAt().toSecsSinceEpoch());
        sqlite3_bind_int64(insert, 4, p.lastUsedAt().toSecsSinceEpoch());
        sqlite3_bind_int64(insert, 5, p.usageCount());
        if (p.folderId())
            sqlite3_bind_int64(insert, 6, *p.folderId());
        else
            sqlite3_bind_null(insert, 6);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

struct Figures {
    std::vector<double> firstFrameMs, trayMs, rssMb, execToMainMs;
    // Stage name -> wall, process CPU and UI thread CPU ms since launch, one entry per run.
    std::vector<QString> stageOrder;
    std::map<QString, std::vector<double>> stageWall, stageCpu, stageUiCpu, stageUiFaults;
};

void readTrace(const QByteArray &output, Figures &figures)
{
    static const QRegularExpression line(QStringLiteral("^startup_trace: (.+) wall_ms=([0-9.]+) cpu_ms=([0-9.]+)(?: ui_cpu_ms=([0-9.]+))?(?: ui_faults=([0-9]+))?$"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromUtf8(output));
    while (it.hasNext()) {
        const auto m = it.next();
        const QString stage = m.captured(1);
        if (std::find(figures.stageOrder.begin(), figures.stageOrder.end(), stage) == figures.stageOrder.end())
            figures.stageOrder.push_back(stage);
        figures.stageWall[stage].push_back(m.captured(2).toDouble());
        figures.stageCpu[stage].push_back(m.captured(3).toDouble());
        if (m.hasCaptured(4))
            figures.stageUiCpu[stage].push_back(m.captured(4).toDouble());
        if (m.hasCaptured(5))
            figures.stageUiFaults[stage].push_back(m.captured(5).toDouble());
    }
}

// One start of the program; false when it never reported its first frame.
bool runOnce(const QString &program, const Scenario &scenario, const QString &libraryFile, Figures &figures)
{
    QTemporaryDir home;
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (scenario.onboardingCompleted) {
        QSettings ini(home.path() + QStringLiteral("/.config/corvane/corvane.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("onboarding_completed"), true);
        if (scenario.slowServices)
            ini.setValue(QStringLiteral("telemetry_consent_granted"), true);
    }
    if (!libraryFile.isEmpty()) {
        const QString dir = home.path() + QStringLiteral("/.local/share/corvane");
        QDir().mkpath(dir);
        QFile::copy(libraryFile, dir + QStringLiteral("/corvane.db"));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("CORVANE_TELEMETRY_ECHO"), QStringLiteral("1"));
    env.insert(QStringLiteral("CORVANE_STARTUP_TRACE"), QStringLiteral("1"));
    env.remove(QStringLiteral("CORVANE_ACCOUNT_SERVICE_URL"));
    env.remove(QStringLiteral("CORVANE_RELEASE_MANIFEST_URL"));
    if (scenario.slowServices && slowService) {
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(slowService->port);
        env.insert(QStringLiteral("CORVANE_ACCOUNT_SERVICE_URL"), base);
        env.insert(QStringLiteral("CORVANE_RELEASE_MANIFEST_URL"), base + QStringLiteral("/releases/version.json"));
    }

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
        return false;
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
        figures.trayMs.push_back(trayAt);
    // Settled memory: after the landing decision, the store's first read and the search index.
    QThread::msleep(2500);
    figures.rssMb.push_back(rssMegabytes(process.processId()));
    process.terminate();
    process.waitForFinished(5000);
    output += process.readAll();
    figures.firstFrameMs.push_back(frameAt);
    readTrace(output, figures);
    // What the program's own clock cannot see: exec, loading the libraries, static set-up.
    const auto drawn = figures.stageWall.find(QStringLiteral("first frame drawn"));
    if (drawn != figures.stageWall.end() && !drawn->second.empty())
        figures.execToMainMs.push_back(frameAt - drawn->second.back());
    return true;
}

void print(const Scenario &scenario, const Figures &f, int runs)
{
    const char *n = scenario.name;
    std::printf("startup_%s_exec_to_first_frame: %.1f ms\n", n, median(f.firstFrameMs));
    if (!f.trayMs.empty())
        std::printf("startup_%s_exec_to_tray_icon_embedded: %.1f ms\n", n, median(f.trayMs));
    else
        std::printf("startup_%s_exec_to_tray_icon_embedded: not seen (no tray host?)\n", n);
    std::printf("startup_%s_rss_after_start: %.1f MB\n", n, median(f.rssMb));
    std::printf("startup_%s_runs: %d runs\n", n, runs);
    // The breakdown: exec to main, then each stage's median time since launch (wall, the
    // process's CPU time, which a busy machine disturbs less, and the UI thread's own CPU time,
    // which leaves out the store's worker and the picture threads running beside it).
    std::printf("startup_%s_stage exec_to_main_approx: %.1f ms\n", n, median(f.execToMainMs));
    for (const QString &stage : f.stageOrder) {
        std::printf("startup_%s_stage %s: wall %.1f ms, cpu %.1f ms", n, qPrintable(stage),
                    median(f.stageWall.at(stage)), median(f.stageCpu.at(stage)));
        if (const auto ui = f.stageUiCpu.find(stage); ui != f.stageUiCpu.end())
            std::printf(", ui thread cpu %.1f ms", median(ui->second));
        // Page faults cost tens of microseconds each on a virtual machine, and their count hardly
        // moves with the machine's load.
        if (const auto faults = f.stageUiFaults.find(stage); faults != f.stageUiFaults.end())
            std::printf(", ui thread page faults %.0f", median(faults->second));
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/corvane");
    const int runs = qEnvironmentVariableIsSet("BENCH_RUNS") ? qEnvironmentVariableIntValue("BENCH_RUNS") : 7;
    // One scenario alone (first_run, empty_library, 10k_library, slow_services) when set.
    const QString only = qEnvironmentVariable("CORVANE_STARTUP_BENCH_ONLY");

    QTemporaryDir libraries;
    const Scenario scenarios[] = {
        {"first_run", false, 0},
        {"empty_library", true, 0},
        {"10k_library", true, 10000},
        {"slow_services", true, 0, true},
    };
    SlowService service;
    if ((only.isEmpty() || only == QLatin1String("slow_services")) && !service.start()) {
        std::fprintf(stderr, "startup bench: the fake service did not start\n");
        return 1;
    }
    slowService = &service;
    double emptyLibraryFirstFrame = -1;
    for (const Scenario &scenario : scenarios) {
        if (!only.isEmpty() && only != QLatin1String(scenario.name))
            continue;
        QString libraryFile;
        if (scenario.prompts > 0) {
            libraryFile = libraries.filePath(QStringLiteral("library-%1.db").arg(scenario.prompts));
            if (!fillLibrary(libraryFile, scenario.prompts)) {
                std::fprintf(stderr, "startup bench: could not fill the library\n");
                return 1;
            }
        }
        Figures figures;
        for (int i = 0; i < runs; ++i)
            if (!runOnce(program, scenario, libraryFile, figures))
                return 1;
        print(scenario, figures, runs);
        if (QLatin1String(scenario.name) == QLatin1String("empty_library"))
            emptyLibraryFirstFrame = median(figures.firstFrameMs);
        if (scenario.slowServices) {
            // Beside the same returning-user start without online services.
            std::printf("startup_first_frame_ms=%.1f\n", emptyLibraryFirstFrame);
            std::printf("startup_first_frame_ms_slow_services=%.1f\n", median(figures.firstFrameMs));
        }
        std::fflush(stdout);
    }
    return 0;
}
