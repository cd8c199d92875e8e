// Prompt store benchmark: prints "name=value" lines.
//   store_insert_10k_ms              10,000 createPrompt calls, each awaited (one commit each)
//   store_get_all_10k_ms             getAllPrompts over 10,000 prompts (median of 5)
//   store_get_all_100k_ms            getAllPrompts over 100,000 prompts (median of 5)
//   store_get_all_100k_cpu_ms        the same read's CPU time (median of 5)
//   store_quick_check_100k_ms        "PRAGMA quick_check" on the 100,000-prompt file, on a
//                                    fresh connection of its own (median of 3)
//   store_change_to_list_100k_ms     from incrementUsage on one prompt of 100,000 until the
//                                    store's live list of all prompts holds the new use (median
//                                    of 9, each on another prompt)
//   store_change_to_palette_100k_ms  the same with the palette's search values live, until their
//                                    ranked list holds it (the difference is the re-ranking)
//   store_change_to_palette_100k_cpu_ms  its CPU time, both threads (median of 9)
// Prompts carry ~600 characters of content and three distinct timestamps, so nothing is shared
// between rows that a real library would not share either.
// Arguments: --no-inserts skips the first figure (it costs one fsync per prompt).
#include "core/telemetry.h"
#include "library/app_database.h"
#include "library/library_providers.h"
#include "palette/search_providers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <vector>

using namespace corvane;

namespace {

constexpr int kInserts = 10000;
constexpr int kSmallLibrary = 10000;
constexpr int kLargeLibrary = 100000;
constexpr int kReadRuns = 5;
constexpr int kChangeRuns = 9;
constexpr qint64 kBaseSeconds = 1700000000;

QString contentFor(int i)
{
    return QStringLiteral("Prompt %1: rewrite the following text so that it is clear and concise. ").arg(i).repeated(8);
}

void print(const char *name, double value)
{
    std::printf("%s=%.1f\n", name, value);
    std::fflush(stdout);
}

template <typename F>
double median(int runs, F measure)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
        times.push_back(measure());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Sqlite {
    sqlite3 *db = nullptr;
    explicit Sqlite(const QString &path)
    {
        if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Sqlite() { sqlite3_close(db); }
    void check(int rc) const
    {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
};

// Grows the library on a second connection in one transaction; only the reads are measured.
void addRowsDirectly(const QString &path, int from, int to)
{
    Sqlite s(path);
    s.check(sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_stmt *insert = nullptr;
    s.check(sqlite3_prepare_v2(s.db,
                               "INSERT INTO prompts (title, content, created_at, updated_at, last_used_at, usage_count) "
                               "VALUES (?, ?, ?, ?, ?, ?)",
                               -1, &insert, nullptr));
    for (int i = from; i < to; ++i) {
        const QByteArray title = QStringLiteral("Prompt %1").arg(i).toUtf8();
        const QByteArray content = contentFor(i).toUtf8();
        const qint64 created = kBaseSeconds + qint64(i) * 61;
        s.check(sqlite3_bind_text(insert, 1, title.constData(), int(title.size()), SQLITE_TRANSIENT));
        s.check(sqlite3_bind_text(insert, 2, content.constData(), int(content.size()), SQLITE_TRANSIENT));
        s.check(sqlite3_bind_int64(insert, 3, created));
        s.check(sqlite3_bind_int64(insert, 4, created + 7 + i % 13));
        s.check(sqlite3_bind_int64(insert, 5, created + 3600 + (i * 7919) % 86400));
        s.check(sqlite3_bind_int64(insert, 6, i % 17));
        s.check(sqlite3_step(insert));
        s.check(sqlite3_reset(insert));
    }
    s.check(sqlite3_finalize(insert));
    s.check(sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr));
    // A library at rest: its pages in the file itself, not still in the write-ahead log.
    s.check(sqlite3_exec(s.db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr));
}

// CPU time of the whole process: while a read is awaited the UI thread sleeps, so this is the
// worker's share, which a busy machine does not inflate the way it inflates wall time.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct ReadTimes {
    double wallMs;
    double cpuMs;
};

QCoro::Task<ReadTimes> medianRead(AppDatabase &db, qsizetype expected)
{
    std::vector<double> wall, cpu;
    for (int run = 0; run < kReadRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = processCpuMs();
        const QList<Prompt> prompts = co_await db.getAllPrompts();
        wall.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(processCpuMs() - cpuStart);
        if (prompts.size() != expected)
            throw std::runtime_error("unexpected prompt count");
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    co_return ReadTimes{wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

double quickCheckMs(const QString &path)
{
    return median(3, [&] {
        QElapsedTimer timer;
        timer.start();
        Sqlite s(path);
        sqlite3_stmt *check = nullptr;
        s.check(sqlite3_prepare_v2(s.db, "PRAGMA quick_check", -1, &check, nullptr));
        s.check(sqlite3_step(check));
        const QByteArray verdict(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)));
        sqlite3_finalize(check);
        if (verdict != "ok")
            throw std::runtime_error("quick_check: " + verdict.toStdString());
        return timer.nsecsElapsed() / 1e6;
    });
}

// Whether the list shows the prompt with that use count.
template <typename List>
bool shows(const List &list, qint64 id, qint64 usageCount)
{
    for (const Prompt &prompt : list)
        if (prompt.id() == id)
            return prompt.usageCount() == usageCount;
    return false;
}

// From incrementUsage on one prompt until `list` (a list of prompts or the ranked list) shows
// the new use; median over several prompts.
template <typename List>
QCoro::Task<ReadTimes> changeReaches(LibraryProviders &library, AsyncValue<List> &list)
{
    while (!list.hasValue())
        co_await qCoro(&list, &Observable::changed);
    std::vector<double> times, cpu;
    for (int run = 0; run < kChangeRuns; ++run) {
        const qint64 id = 1 + (qint64(run) * 10007) % kLargeLibrary;
        const std::optional<Prompt> before = co_await library.databaseProvider().getPrompt(id);
        if (!before)
            throw std::runtime_error("missing prompt");
        const qint64 wanted = before->usageCount() + 1;
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = processCpuMs();
        auto use = library.promptRepositoryProvider().incrementUsage(id);
        while (!(list.hasValue() && shows(list.value(), id, wanted)))
            co_await qCoro(&list, &Observable::changed);
        times.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(processCpuMs() - cpuStart);
        if (!(co_await std::move(use)).isSuccess())
            throw std::runtime_error("incrementUsage failed");
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    co_return ReadTimes{times[times.size() / 2], cpu[cpu.size() / 2]};
}

QCoro::Task<void> runBenchmark(const QString &dir, bool inserts)
{
    if (inserts) {
        AppDatabase db(dir + QStringLiteral("/inserts.db"));
        co_await db.getAllPrompts(); // open and create the file outside the measurement
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kInserts; ++i)
            co_await db.createPrompt(QStringLiteral("Prompt %1").arg(i), contentFor(i));
        print("store_insert_10k_ms", timer.elapsed());
    }

    const QString path = dir + QStringLiteral("/corvane.db");
    {
        AppDatabase db(path);
        co_await db.getAllPrompts();
        addRowsDirectly(path, 0, kSmallLibrary);
        print("store_get_all_10k_ms", (co_await medianRead(db, kSmallLibrary)).wallMs);
        addRowsDirectly(path, kSmallLibrary, kLargeLibrary);
        const ReadTimes large = co_await medianRead(db, kLargeLibrary);
        print("store_get_all_100k_ms", large.wallMs);
        print("store_get_all_100k_cpu_ms", large.cpuMs);
    }
    print("store_quick_check_100k_ms", quickCheckMs(path));

    LibraryProviders library(path);
    // The store's part alone first: nothing else listens to the list yet.
    print("store_change_to_list_100k_ms", (co_await changeReaches(library, library.promptsProvider())).wallMs);
    NullTelemetrySink sink;
    SearchProviders search(library, sink);
    const ReadTimes change = co_await changeReaches(library, search.filteredPromptsProvider());
    print("store_change_to_palette_100k_ms", change.wallMs);
    print("store_change_to_palette_100k_cpu_ms", change.cpuMs);
}

} // namespace

int main(int argc, char **argv)
{
    // As the program does at start: name the zone file so glibc loads it once instead of
    // checking it again on every local-time conversion.
    if (!std::getenv("TZ")) {
        setenv("TZ", ":/etc/localtime", 1);
        tzset();
    }
    QCoreApplication app(argc, argv);
    const bool inserts = !app.arguments().contains(QStringLiteral("--no-inserts"));
    QTemporaryDir dir;
    int status = 0;
    QTimer::singleShot(0, &app, [&] {
        [](QString path, bool inserts, int &result) -> QCoro::Task<void> {
            try {
                co_await runBenchmark(path, inserts);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "store bench failed: %s\n", e.what());
                result = 1;
            }
            QCoreApplication::quit();
        }(dir.path(), inserts, status);
    });
    app.exec();
    return status;
}
