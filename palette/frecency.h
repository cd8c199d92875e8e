#pragma once

#include "library/prompt.h"

#include <QDateTime>
#include <QList>

namespace corvane {

// Usage ranking: how often a prompt was used, halved for every day since its last use (in
// steps of whole hours). Stateless; any thread.
class Frecency {
public:
    Frecency() = delete;

    // (usageCount + 1) × 0.5^(hours / 24), hours being the whole hours (truncated toward zero)
    // from lastUsedAt to now. A last use in the future raises the weight above 1.
    static double calculate(const Prompt &prompt, const QDateTime &now = QDateTime::currentDateTime());

    // A copy of the list, highest frecency first; equal values in no particular order. One
    // "now" serves the whole list.
    static QList<Prompt> sort(const QList<Prompt> &prompts);

    // The same value from the raw fields, for callers that keep them apart from the record.
    // Times are milliseconds since the Unix epoch.
    static double fromMillis(qint64 lastUsedMs, qint64 usageCount, qint64 nowMs);
    // 0.5^(hours / 24). Memoised for the first few years of age, which covers nearly every
    // prompt; the value is the same as computing it afresh.
    static double decay(qint64 hours);
};

} // namespace corvane
