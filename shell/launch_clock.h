#pragma once

#include <QtGlobal>

#include <optional>

namespace corvane {

// The process's launch time, taken as the very first statement of main (wall clock, µs).
void markLaunchTime();
std::optional<qint64> launchTimeMicros();

// 0 before the launch time is set; otherwise whole milliseconds since launch, truncated.
qint64 elapsedMsSinceLaunch();
qint64 elapsedMsBetween(std::optional<qint64> launchMicros, qint64 nowMicros);

qint64 wallClockMicros();

} // namespace corvane
