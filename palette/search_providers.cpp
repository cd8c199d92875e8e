/*
 * Links the palette's query, ranked prompt list and folder matches to the library's observable
 * values. The query cell and the telemetry exist from construction. The prompt list and folder
 * results are built on first read, and only then connect to their sources. A prompt-list change
 * sets m_promptsChanged, so the ranker is handed the new list once. Query and folder changes rank
 * again over the copy the ranker already holds.
 */
#include "palette/search_providers.h"

#include "palette/fuzzy_search.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace corvane {

SearchProviders::SearchProviders(LibraryProviders &library, TelemetrySink &sink, QObject *parent)
    : QObject(parent),
      m_library(library),
      m_query(std::make_unique<Cell<QString>>()),
      m_telemetry(std::make_unique<SearchTelemetry>(sink))
{
    // Connected before any reader of the query, so it runs first on every change.
    connect(m_query.get(), &Observable::changed, this,
            [this] { m_telemetry->queryChanged(m_query->get().trimmed()); });
}

SearchProviders::~SearchProviders() = default;

Cell<QString> &SearchProviders::searchQueryProvider()
{
    return *m_query;
}

SearchTelemetry &SearchProviders::searchTelemetryProvider()
{
    return *m_telemetry;
}

AsyncValue<RankedPrompts> &SearchProviders::filteredPromptsProvider()
{
    if (!m_filteredPrompts) {
        m_filteredPrompts = std::make_unique<AsyncValue<RankedPrompts>>();
        AsyncValue<QList<Prompt>> &prompts = m_library.promptsProvider();
        // Each lambda uses the result value as its connection context, so the connections are
        // dropped when that value is destroyed. The flag is raised before the recompute so that
        // this pass feeds the ranker.
        connect(&prompts, &Observable::changed, m_filteredPrompts.get(), [this] {
            m_promptsChanged = true;
            recomputeFilteredPrompts();
        });
        connect(m_query.get(), &Observable::changed, m_filteredPrompts.get(), [this] { recomputeFilteredPrompts(); });
        connect(&m_library.activeFolderProvider(), &Observable::changed, m_filteredPrompts.get(),
                [this] { recomputeFilteredPrompts(); });
        recomputeFilteredPrompts();
    }
    return *m_filteredPrompts;
}

void SearchProviders::recomputeFilteredPrompts()
{
    const AsyncValue<QList<Prompt>> &prompts = m_library.promptsProvider();
    // The flag stays set while the list is loading, so the list still reaches the ranker on the
    // first pass that sees a value.
    if (prompts.isLoading())
        return;
    if (prompts.hasError()) {
        m_filteredPrompts->setError(prompts.error());
        return;
    }
    // std::exchange reads and clears the flag in one step. setPrompts and releaseContents
    // therefore run once per emitted list, and setPrompts runs first so the ranker copies the
    // contents before the records drop them.
    if (std::exchange(m_promptsChanged, false)) {
        m_ranker.setPrompts(prompts.value());
        // The index holds its own lower-cased copy of every content now, and what needs a
        // whole content reads it from the store: the list's records keep only what a row shows
        // of a long one (4 MB for 10,000 prompts).
        Prompt::releaseContents(prompts.value());
    }

    const QString query = m_query->get().trimmed();
    const std::optional<qint64> folder = m_library.activeFolderProvider().get();
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // A blank query is ranked by frecency but is neither timed nor recorded.
    if (query.isEmpty()) {
        m_filteredPrompts->setValue(m_ranker.rank(query, folder, nowMs));
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    RankedPrompts ranked = m_ranker.rank(query, folder, nowMs);
    // The time covers only rank(), not setting the value. The count is taken before the move
    // empties `ranked`.
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const auto count = int(ranked.size());
    m_filteredPrompts->setValue(std::move(ranked));
    m_telemetry->recordRun(elapsed, count);
}

void SearchProviders::invalidateFilteredPrompts()
{
    // The first call builds the value and computes it. There are no connections yet, so there is
    // nothing else to refresh.
    if (!m_filteredPrompts) {
        filteredPromptsProvider();
        return;
    }
    if (m_library.promptsProvider().hasError())
        m_library.databaseProvider().watchAllPrompts()->invalidate();
    recomputeFilteredPrompts();
}

Cell<QList<Folder>> &SearchProviders::folderSearchResultsProvider()
{
    if (!m_folderResults) {
        m_folderResults = std::make_unique<Cell<QList<Folder>>>();
        connect(m_query.get(), &Observable::changed, m_folderResults.get(), [this] { recomputeFolderResults(); });
        connect(&m_library.foldersProvider(), &Observable::changed, m_folderResults.get(),
                [this] { recomputeFolderResults(); });
        recomputeFolderResults();
    }
    return *m_folderResults;
}

void SearchProviders::recomputeFolderResults()
{
    const QString query = m_query->get().trimmed();
    const AsyncValue<QList<Folder>> &folders = m_library.foldersProvider();
    // A missing folder value, whether loading or failed, clears the results just as a blank query
    // does.
    if (query.isEmpty() || !folders.hasValue()) {
        m_folderResults->set({});
        return;
    }
    struct Scored {
        double score;
        qsizetype index;
    };
    std::vector<Scored> scored;
    const QList<Folder> &all = folders.value();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const double score = FuzzySearch::score(query, all[i].name());
        // Only positive scores are kept. For folder scores 0.8, 0 and 0.5, the indices kept are 0
        // and 2, and they sort to 0 then 2.
        if (score > 0.0)
            scored.push_back({score, i});
    }
    // std::sort is not stable, so folders with equal scores come out in no fixed order.
    std::sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) { return a.score > b.score; });
    QList<Folder> result;
    result.reserve(qsizetype(scored.size()));
    for (const Scored &item : scored)
        result.append(all[item.index]);
    m_folderResults->set(std::move(result));
}

} // namespace corvane
