#pragma once

#include "core/observable.h"
#include "core/telemetry.h"
#include "library/folder.h"
#include "library/library_providers.h"
#include "library/prompt.h"
#include "palette/prompt_ranker.h"
#include "palette/ranked_prompts.h"
#include "palette/search_telemetry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace corvane {

// The palette's search values over the library's. UI thread only; everything is computed
// synchronously when a watched value changes. Does not own the library providers or the sink;
// both must outlive it.
class SearchProviders : public QObject {
    Q_OBJECT
public:
    SearchProviders(LibraryProviders &library, TelemetrySink &sink, QObject *parent = nullptr);
    ~SearchProviders() override;

    // The raw text of the search field, initially empty; set by the palette.
    Cell<QString> &searchQueryProvider();

    // The prompts to list: loading or failed while the prompt list is; otherwise the active
    // folder's prompts, by frecency for a blank query, else those matching the trimmed query
    // by match × 10 + frecency, highest first, all of them. Recomputed when the prompt list,
    // the query or the active folder changes. Created on first read. The value reads like a
    // const QList<Prompt> without copying the records (see RankedPrompts).
    AsyncValue<RankedPrompts> &filteredPromptsProvider();

    // Folders whose name matches the trimmed query, best first; empty for a blank query or
    // while the folder list is loading or failed. Not restricted by the active folder.
    // Recomputed when the query or the folder list changes; readers are told only when the
    // list differs. Created on first read.
    Cell<QList<Folder>> &folderSearchResultsProvider();

    // The one recorder of search episodes. Exists from construction and hears every change of
    // searchQueryProvider before the prompt list is recomputed for it, so the first keystroke
    // of an episode is timed too.
    SearchTelemetry &searchTelemetryProvider();

    // Computes filteredPromptsProvider again (the palette's "Retry"). When the prompt list
    // itself failed, asks the store to read it again as well; the value follows when it lands.
    void invalidateFilteredPrompts();

private:
    void recomputeFilteredPrompts();
    void recomputeFolderResults();

    LibraryProviders &m_library;
    std::unique_ptr<Cell<QString>> m_query;
    std::unique_ptr<SearchTelemetry> m_telemetry;
    std::unique_ptr<AsyncValue<RankedPrompts>> m_filteredPrompts;
    std::unique_ptr<Cell<QList<Folder>>> m_folderResults;
    PromptRanker m_ranker;
    // The prompt list emitted since the ranker last saw it.
    bool m_promptsChanged = true;
};

} // namespace corvane
