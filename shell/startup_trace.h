#pragma once

namespace corvane {

// Marks of the start-up's stages, for finding where its time goes. With CORVANE_STARTUP_TRACE
// set in the environment each mark prints one line on stderr:
//   startup_trace: <stage> wall_ms=<since launch> cpu_ms=<process CPU time, all threads>
//                  ui_cpu_ms=<this thread's CPU time> ui_faults=<this thread's page faults>
// and does nothing otherwise (one cached flag test). With CORVANE_STARTUP_TRACE_EXIT_AT=<stage> as
// well, the process ends at once at that stage, so a profiler sees the start-up and nothing after.
// UI thread.
void traceStartup(const char *stage);

} // namespace corvane
