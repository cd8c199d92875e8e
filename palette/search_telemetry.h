#pragma once

#include "core/telemetry.h"

#include <QString>

#include <chrono>
#include <optional>

namespace corvane {

// How a palette search episode ended.
enum class SearchOutcome { pickedPrompt, openedFolder, abandoned };

// "picked_prompt", "opened_folder", "abandoned".
QString wireString(SearchOutcome outcome);

// Turns one search episode (from the first non-empty query to a pick, a folder opening or
// clearing the query) into "prompt_searched" and, when a run was timed, "search_timing_recorded".
// UI thread only. Does not own the sink, which must outlive it.
class SearchTelemetry {
public:
    explicit SearchTelemetry(TelemetrySink &sink);

    // Called with the trimmed query on every change of the search text. The same text again
    // does nothing; a new non-empty text opens (or continues) an episode; the empty text ends
    // it as abandoned.
    void queryChanged(const QString &trimmedQuery);
    // One ranking of a non-empty query: its duration and number of results. Ignored outside
    // an episode; the episode keeps the last count and the slowest duration.
    void recordRun(std::chrono::microseconds elapsed, int resultCount);
    void promptPicked();
    void folderOpened();

    bool isActive() const { return m_active; }

private:
    void finish(SearchOutcome outcome);

    TelemetrySink &m_sink;
    QString m_lastQuery;
    bool m_active = false;
    int m_lastResultCount = 0;
    std::optional<qint64> m_maxRunMicros;
};

} // namespace corvane
