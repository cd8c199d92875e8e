/*
 * Records the launch instant once in a function-local static and measures whole milliseconds from
 * it on the wall clock; before markLaunchTime runs, every elapsed value is 0.
 */
#include "shell/launch_clock.h"

#include <chrono>

namespace corvane {

namespace {
std::optional<qint64> &launchTime()
{
    static std::optional<qint64> value;
    return value;
}
} // namespace

qint64 wallClockMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void markLaunchTime()
{
    // Only the first call records; later calls keep the first instant.
    if (!launchTime())
        launchTime() = wallClockMicros();
}

std::optional<qint64> launchTimeMicros()
{
    return launchTime();
}

qint64 elapsedMsBetween(std::optional<qint64> launchMicros, qint64 nowMicros)
{
    if (!launchMicros)
        return 0;
    // Launch at 1,000 µs and now at 3,999 µs gives 2.
    return (nowMicros - *launchMicros) / 1000; // integer division truncates toward zero
}

qint64 elapsedMsSinceLaunch()
{
    return elapsedMsBetween(launchTime(), wallClockMicros());
}

} // namespace corvane
