#pragma once

#include <QString>

namespace corvane {

// Writes one plain diagnostic line to the console (no level, no prefix). Any thread.
// Routed through Qt's message handler so tests can observe exact lines.
void logLine(const QString &line);

} // namespace corvane
