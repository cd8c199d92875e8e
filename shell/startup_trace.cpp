#include "shell/startup_trace.h"

#include "shell/launch_clock.h"

#include <QtGlobal>

#include <cstdio>
#include <ctime>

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
    std::fprintf(stderr, "startup_trace: %s wall_ms=%.1f cpu_ms=%.1f\n", stage, wallMs, cpuMs);
}

} // namespace corvane
