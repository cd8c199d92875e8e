// Palette search benchmark: prints "name=value" lines.
//
// For generated libraries of 1 000, 10 000 and 100 000 prompts (titles of 3–10 words, contents
// of 50–2 000 characters averaging about 400, some non-ASCII), then 100 000 prompts of the
// length mix of real collections (about 2 600 characters on average) and 100 000 with contents
// spread evenly over 200–2 000 characters:
//   search_<lib>_{p50,p95,max}_ms     one keystroke's whole recomputation of the palette's list
//                                     (rank and replace the previous list), over a typed
//                                     sequence with backspaces, typos and clearing; wall time
//   search_<lib>_cpu_{p50,p95}_ms     the same in CPU time of the thread, which a machine shared
//                                     with other work inflates less than wall time
//   search_<lib>_first_letter_ms      the worst keystroke: one letter, nearly every prompt kept
//   reference_search_<lib>_*          the same sequence ranked by the plain reference (for the
//                                     100k libraries only its first 22 keystrokes: it needs
//                                     seconds for each)
//   search_speedup_vs_reference_<lib> reference p50 / fast p50 over the same keystrokes
//   search_index_build_<lib>_ms       lower-cased copies made from nothing
//   search_index_refresh_<lib>_ms     the store re-reads the list after one prompt was used:
//                                     fresh strings, one prompt moved to the front
//   search_index_mb_<lib>             memory held by the lower-cased copies and word-start indexes
//   search_word_starts_mb_<lib>       of it, the word-start indexes
//   search_<lib>_paste_{p50,max}_ms   a whole query pasted into the field with nothing kept from
//                                     earlier keystrokes (the first ranking after a paste)
//   search_<lib>_paste_cpu_p50_ms     the same in CPU time of the thread
// Each keystroke's figure is the median of a few runs of the whole sequence, each run starting
// from a freshly loaded list. For profiling: CORVANE_SEARCH_BENCH_ONLY=<lib> measures one
// library, CORVANE_SEARCH_BENCH_REFERENCE=0 leaves the reference out, CORVANE_SEARCH_BENCH_EACH=1
// lists every keystroke's CPU time (and the page faults it took), CORVANE_SEARCH_BENCH_RUNS=n runs the typed sequence n times,
// CORVANE_SEARCH_BENCH_STATES=c,ca,caf types those states of the field instead of the sequence,
// CORVANE_SEARCH_BENCH_PASTED=a,b pastes those queries instead of the usual ones,
// CORVANE_SEARCH_BENCH_PERF_FIFO=path writes "enable"/"disable" to perf's control fifo around each
// timed keystroke (perf record -D -1 --control fifo:path), so a profile holds the keystrokes alone.
#include "core/observable.h"
#include "palette/prompt_ranker.h"
#include "prompt_generator.h"
#include "reference_search.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace corvane;
using namespace corvane::testing;

namespace {

using Clock = std::chrono::steady_clock;

// "\b" is a backspace, "\x7f" clears the field.
const char *const kTyping[] = {
    "write a sumary\b\b\bmary\x7f",
    "pyhton\b\b\b\bthon code review\x7f",
    "sql query\b\b\b\b\bjoin\x7f",
    "e\x7f",
    "🚀 launch plan\x7f",
    "café ideas\b\b\b\b\b\b",
};

QStringList typedSequence()
{
    // For profiling a few keystrokes: the field's states, separated by commas.
    if (const QString asked = qEnvironmentVariable("CORVANE_SEARCH_BENCH_STATES"); !asked.isEmpty())
        return asked.split(QLatin1Char(','));
    QStringList states;
    QString field;
    for (const char *script : kTyping) {
        const QString text = QString::fromUtf8(script);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\b'))
                field.chop(field.size() >= 2 && field.at(field.size() - 1).isLowSurrogate() ? 2 : 1);
            else if (c == QChar(0x7f))
                field.clear();
            else if (c.isHighSurrogate() && i + 1 < text.size())
                field += text.mid(i++, 2);
            else
                field += c;
            states.append(field);
        }
    }
    return states;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Page faults of this thread so far (minor: fresh pages and pages the kernel had to map).
long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct Timing {
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> faults;
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

void print(const QString &name, double value)
{
    std::printf("%s=%.3f\n", name.toUtf8().constData(), value);
    std::fflush(stdout);
}

// Per keystroke, the median over runs.
Timing keystrokeTimes(int runs, auto &&runOnce)
{
    std::vector<std::vector<double>> wall, cpu, faults;
    for (int run = 0; run < runs; ++run) {
        const Timing times = runOnce();
        wall.resize(times.wall.size());
        cpu.resize(times.cpu.size());
        faults.resize(times.faults.size());
        for (size_t k = 0; k < times.wall.size(); ++k) {
            wall[k].push_back(times.wall[k]);
            cpu[k].push_back(times.cpu[k]);
            faults[k].push_back(times.faults[k]);
        }
    }
    Timing medians;
    for (size_t k = 0; k < wall.size(); ++k) {
        medians.wall.push_back(median(wall[k]));
        medians.cpu.push_back(median(cpu[k]));
        medians.faults.push_back(median(faults[k]));
    }
    return medians;
}

// perf's control fifo, or -1.
int perfControl()
{
    static const int fd = [] {
        const QByteArray path = qgetenv("CORVANE_SEARCH_BENCH_PERF_FIFO");
        return path.isEmpty() ? -1 : ::open(path.constData(), O_WRONLY);
    }();
    return fd;
}

void tellPerf(const char *command)
{
    if (const int fd = perfControl(); fd >= 0)
        (void)!::write(fd, command, std::strlen(command));
}

// Times one keystroke's work into the timing.
void timed(Timing &timing, auto &&work)
{
    tellPerf("enable\n");
    const long faultsStart = threadFaults();
    const double cpuStart = threadCpuMs();
    const auto wallStart = Clock::now();
    work();
    timing.wall.push_back(ms(Clock::now() - wallStart));
    timing.cpu.push_back(threadCpuMs() - cpuStart);
    timing.faults.push_back(double(threadFaults() - faultsStart));
    tellPerf("disable\n");
}

void printFigures(const QString &prefix, const QString &library, const QStringList &sequence, const Timing &times)
{
    print(prefix + library + "_p50_ms", median(times.wall));
    print(prefix + library + "_p95_ms", percentile(times.wall, 0.95));
    print(prefix + library + "_max_ms", *std::max_element(times.wall.begin(), times.wall.end()));
    print(prefix + library + "_cpu_p50_ms", median(times.cpu));
    print(prefix + library + "_cpu_p95_ms", percentile(times.cpu, 0.95));
    if (const qsizetype first = sequence.indexOf("w"); first >= 0)
        print(prefix + library + "_first_letter_ms", times.wall[size_t(first)]);
}

// The store's re-read after one use: every string freshly allocated, the used prompt first.
QList<Prompt> rereadAfterUse(const QList<Prompt> &prompts, const QDateTime &now)
{
    QList<Prompt> fresh;
    fresh.reserve(prompts.size());
    for (const Prompt &p : prompts) {
        fresh.append(Prompt(p.id(), QString(p.title().constData(), p.title().size()),
                            QString(p.content().constData(), p.content().size()), p.createdAt(), p.updatedAt(),
                            p.lastUsedAt(), p.usageCount(), p.folderId()));
    }
    const Prompt used = fresh.takeAt(fresh.size() / 2);
    fresh.prepend(used.copyWith(std::nullopt, now, used.usageCount() + 1));
    return fresh;
}

void measure(const QString &library, const LibraryShape &shape, int runs, int referenceRuns, int referenceKeystrokes)
{
    const QString only = qEnvironmentVariable("CORVANE_SEARCH_BENCH_ONLY");
    if (!only.isEmpty() && only != library)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QList<Prompt> prompts = generatePrompts(shape, now);
    const QStringList sequence = typedSequence();

    PromptRanker ranker;
    auto start = Clock::now();
    ranker.setPrompts(prompts);
    print("search_index_build_" + library + "_ms", ms(Clock::now() - start));
    print("search_index_mb_" + library, double(ranker.index().loweredBytes()) / (1024.0 * 1024.0));
    print("search_word_starts_mb_" + library, double(ranker.index().wordStartBytes()) / (1024.0 * 1024.0));

    const QList<Prompt> reread = rereadAfterUse(prompts, now);
    start = Clock::now();
    ranker.setPrompts(reread);
    print("search_index_refresh_" + library + "_ms", ms(Clock::now() - start));

    // For profiling the keystrokes alone: many runs after the set-up.
    if (const int asked = qEnvironmentVariableIntValue("CORVANE_SEARCH_BENCH_RUNS"); asked > 0)
        runs = asked;
    const Timing fast = keystrokeTimes(runs, [&] {
        ranker.setPrompts(prompts);
        AsyncValue<RankedPrompts> filtered;
        Timing times;
        for (const QString &field : sequence) {
            timed(times, [&] {
                const QString query = field.trimmed();
                filtered.setValue(ranker.rank(query, std::nullopt, QDateTime::currentMSecsSinceEpoch()));
            });
        }
        return times;
    });
    printFigures("search_", library, sequence, fast);

    // Pasted queries: each ranked right after the list was loaded, so nothing is narrowed.
    QStringList pasted = {"write a summary", "python code review", "sql join", "launch plan",
                          "café ideas", "explain the error", "meeting notes agenda", "zzqx"};
    if (qEnvironmentVariableIsSet("CORVANE_SEARCH_BENCH_STATES"))
        pasted = {"zzqx"};
    if (const QString asked = qEnvironmentVariable("CORVANE_SEARCH_BENCH_PASTED"); !asked.isEmpty())
        pasted = asked.split(QLatin1Char(','));
    std::vector<double> pasteTimes, pasteCpu;
    for (const QString &query : pasted) {
        std::vector<double> runsOf, cpuOf;
        for (int run = 0; run < runs; ++run) {
            ranker.setPrompts(prompts);
            AsyncValue<RankedPrompts> filtered;
            tellPerf("enable\n");
            const double cpuStart = threadCpuMs();
            const auto started = Clock::now();
            filtered.setValue(ranker.rank(query, std::nullopt, QDateTime::currentMSecsSinceEpoch()));
            runsOf.push_back(ms(Clock::now() - started));
            cpuOf.push_back(threadCpuMs() - cpuStart);
            tellPerf("disable\n");
        }
        pasteTimes.push_back(median(runsOf));
        pasteCpu.push_back(median(cpuOf));
    }
    print("search_" + library + "_paste_p50_ms", median(pasteTimes));
    print("search_" + library + "_paste_cpu_p50_ms", median(pasteCpu));
    print("search_" + library + "_paste_max_ms", *std::max_element(pasteTimes.begin(), pasteTimes.end()));
    if (qEnvironmentVariableIsSet("CORVANE_SEARCH_BENCH_EACH")) {
        for (qsizetype k = 0; k < sequence.size(); ++k)
            std::printf("  [%s] %.2f ms, %.0f page faults\n", sequence[k].toUtf8().constData(), fast.cpu[size_t(k)],
                        fast.faults[size_t(k)]);
        for (qsizetype k = 0; k < pasted.size(); ++k)
            std::printf("  pasted [%s] %.2f ms\n", pasted[k].toUtf8().constData(), pasteCpu[size_t(k)]);
    }

    if (qEnvironmentVariable("CORVANE_SEARCH_BENCH_REFERENCE") == "0")
        return;
    const QStringList referenceSequence = sequence.mid(0, referenceKeystrokes);
    const Timing plain = keystrokeTimes(referenceRuns, [&] {
        AsyncValue<QList<Prompt>> filtered;
        Timing times;
        for (const QString &field : referenceSequence) {
            timed(times, [&] {
                QList<Prompt> listed;
                for (const reference::RankedPrompt &ranked :
                     reference::filteredPrompts(prompts, field, std::nullopt, QDateTime::currentDateTime()))
                    listed.append(ranked.prompt);
                filtered.setValue(std::move(listed));
            });
        }
        return times;
    });
    printFigures("reference_search_", library, referenceSequence, plain);
    const std::vector<double> fastSame(fast.wall.begin(), fast.wall.begin() + referenceSequence.size());
    print("search_speedup_vs_reference_" + library, median(plain.wall) / median(fastSame));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("keystrokes_per_sequence=%lld\n", static_cast<long long>(typedSequence().size()));

    LibraryShape shape;
    shape.prompts = 1000;
    const int whole = int(typedSequence().size());
    // The first typed word with its typo fixed, then cleared.
    const int firstWord = int(QString::fromUtf8(kTyping[0]).size());
    measure("1k", shape, 5, 3, whole);
    shape.prompts = 10000;
    measure("10k", shape, 5, 1, whole);
    shape.prompts = 100000;
    measure("100k", shape, 3, 1, firstWord);

    LibraryShape longer;
    longer.prompts = 100000;
    longer.minContent = 200;
    longer.maxContent = 20000;
    longer.meanContent = 2600;
    measure("100k_long", longer, 3, 1, firstWord);

    LibraryShape even;
    even.prompts = 100000;
    even.minContent = 200;
    even.maxContent = 2000;
    even.uniformContent = true;
    measure("100k_even", even, 3, 1, firstWord);
    return 0;
}
