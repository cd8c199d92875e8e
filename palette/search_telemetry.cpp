/*
 * Turns the palette's stream of query changes, ranking runs and picks into one "prompt_searched"
 * event per search episode, plus a "search_timing_recorded" event when a run was timed.
 * queryChanged opens the episode, recordRun keeps the last result count and the slowest run, and
 * finish sends both events and clears that state; promptPicked, folderOpened and an emptied query
 * all end through finish.
 */
#include "palette/search_telemetry.h"

#include <QVariantMap>

#include <algorithm>

namespace corvane {

QString wireString(SearchOutcome outcome)
{
    switch (outcome) {
    case SearchOutcome::pickedPrompt:
        return QStringLiteral("picked_prompt");
    case SearchOutcome::openedFolder:
        return QStringLiteral("opened_folder");
    case SearchOutcome::abandoned:
        return QStringLiteral("abandoned");
    }
    Q_UNREACHABLE();
    return {};
}

SearchTelemetry::SearchTelemetry(TelemetrySink &sink) : m_sink(sink) {}

void SearchTelemetry::queryChanged(const QString &trimmedQuery)
{
    // Repeated identical text is dropped before it can end or reopen an episode.
    if (trimmedQuery == m_lastQuery)
        return;
    m_lastQuery = trimmedQuery;
    if (trimmedQuery.isEmpty())
        finish(SearchOutcome::abandoned);
    else
        m_active = true;
}

void SearchTelemetry::recordRun(std::chrono::microseconds elapsed, int resultCount)
{
    if (!m_active)
        return;
    m_lastResultCount = resultCount;
    const qint64 micros = elapsed.count();
    // The first timed run seeds the maximum and later runs can only raise it: runs of 800, 1500
    // and 900 µs report 1500.
    m_maxRunMicros = m_maxRunMicros ? std::max(*m_maxRunMicros, micros) : micros;
}

void SearchTelemetry::promptPicked()
{
    finish(SearchOutcome::pickedPrompt);
}

void SearchTelemetry::folderOpened()
{
    finish(SearchOutcome::openedFolder);
}

void SearchTelemetry::finish(SearchOutcome outcome)
{
    // An end with no open episode, such as a pick after the query was cleared, sends nothing.
    if (!m_active)
        return;
    m_sink.track(QStringLiteral("prompt_searched"),
                 {{QStringLiteral("outcome"), wireString(outcome)}, {QStringLiteral("result_count"), m_lastResultCount}});
    if (m_maxRunMicros)
        m_sink.track(QStringLiteral("search_timing_recorded"), {{QStringLiteral("duration_us"), *m_maxRunMicros}});
    m_active = false;
    m_lastResultCount = 0;
    m_maxRunMicros.reset();
}

} // namespace corvane
