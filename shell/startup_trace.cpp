#include "shell/startup_trace.h"

#include "shell/launch_clock.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/resource.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace corvane {

void traceStartup(const char *stage)
{
    static const bool enabled = qEnvironmentVariableIsSet("CORVANE_STARTUP_TRACE");
    if (!enabled)
        return;
    const std::optional<qint64> launch = launchTimeMicros();
    const double wallMs = launch ? (wallClockMicros() - *launch) / 1000.0 : 0.0;
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    const double cpuMs = cpu.tv_sec * 1000.0 + cpu.tv_nsec / 1e6;
    // The process's figure counts the store's worker and the picture threads too, which on two
    // cores compete with this thread; the calling (UI) thread's own time says what the stage cost.
    timespec thread{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
    const double threadMs = thread.tv_sec * 1000.0 + thread.tv_nsec / 1e6;
    // Page faults of this thread: on a virtual machine each costs tens of microseconds, and unlike
    // time their count hardly moves with the machine's load.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    std::fprintf(stderr, "startup_trace: %s wall_ms=%.1f cpu_ms=%.1f ui_cpu_ms=%.1f ui_faults=%ld\n", stage, wallMs, cpuMs,
                 threadMs, usage.ru_minflt + usage.ru_majflt);
    // A profile of the start-up alone (perf record) ends the process at the stage named here.
    static const QByteArray exitAt = qgetenv("CORVANE_STARTUP_TRACE_EXIT_AT");
    if (!exitAt.isEmpty() && exitAt == stage) {
        std::fflush(stderr);
        std::_Exit(0);
    }
    static const bool memory = qEnvironmentVariableIsSet("CORVANE_STARTUP_MEMORY_TRACE");
    if (!memory)
        return;
    long rssKb = -1;
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmRSS:", 6) == 0)
                rssKb = std::strtol(line + 6, nullptr, 10);
        std::fclose(status);
    }
#ifdef __GLIBC__
    const struct mallinfo2 heap = mallinfo2();
    std::fprintf(stderr, "startup_memory: %s rss_kb=%ld heap_in_use_kb=%zu heap_free_kb=%zu heap_mapped_kb=%zu\n", stage,
                 rssKb, (heap.uordblks + heap.hblkhd) / 1024, heap.fordblks / 1024, heap.hblkhd / 1024);
#else
    std::fprintf(stderr, "startup_memory: %s rss_kb=%ld\n", stage, rssKb);
#endif
}

} // namespace corvane
