#pragma once

#include "palette/ranked_prompts.h"
#include "palette/fuzzy_walk.h"
#include "palette/score_sort.h"
#include "palette/search_index.h"

#include <QList>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace corvane {

// Ranks the prompt list for the palette: the folder filter, then either frecency order (empty
// query) or fuzzy match of title and content × 10 plus frecency, highest first, dropping
// prompts that score nothing. UI thread only.
//
// Results are the same as scoring every prompt afresh; the speed comes from work kept between
// keystrokes:
// - lower-cased copies of every title and content, made when the list changes (SearchIndex);
// - the prompts that matched recent queries, with their match scores: a query that contains
//   an earlier one as a subsequence can only match prompts that matched the earlier one, and
//   the very same query (after a backspace) needs no matching at all;
// - where each walk of the latest few queries stopped: a letter typed at the end continues
//   those walks instead of starting over (the walk is greedy, so the result is the same);
// - the content is not walked when the title's score already beats any score the content's
//   length allows.
class PromptRanker {
public:
    // Replaces the list (most recently used first, as the store delivers it). Forgets the
    // matches of earlier queries.
    void setPrompts(const QList<Prompt> &prompts);
    const QList<Prompt> &prompts() const { return m_index.prompts(); }
    const SearchIndex &index() const { return m_index; }

    // folder: none for all prompts, −1 for the unfiled ones, else that folder's id.
    // trimmedQuery: already trimmed; empty ranks by frecency alone. nowMs: milliseconds since
    // the epoch, one value for the whole ranking.
    RankedPrompts rank(const QString &trimmedQuery, std::optional<qint64> folder, qint64 nowMs);
    // The same ranking as indexes into prompts() with their combined scores (frecency alone
    // for an empty query).
    std::vector<ScoredIndex> rankScored(const QString &trimmedQuery, std::optional<qint64> folder, qint64 nowMs);

private:
    struct Walks {
        fuzzy::WalkState title;
        fuzzy::WalkState content;
    };
    struct Matches {
        // Scores depend on the typed length too, which lower-casing may change; the match set
        // depends on the lower-cased form alone.
        QString query;
        QString loweredQuery;
        std::optional<qint64> folder;
        std::vector<quint32> prompts;
        // The better of title and content score of each prompt above, in the same order.
        std::vector<double> scores;
        // Where the walks over each prompt's title and content stopped, in the same order; kept
        // for the latest few queries only, so that the next letter typed continues them.
        std::vector<Walks> walks;
        bool resumable = false;
    };

    void rankInto(std::vector<ScoredIndex> &scored, const QString &trimmedQuery, std::optional<qint64> folder,
                  qint64 nowMs);
    bool inFolder(const SearchEntry &entry, std::optional<qint64> folder) const;
    const Matches *findNarrowest(const QString &loweredQuery, std::optional<qint64> folder) const;
    Matches match(const QString &query, const QString &loweredQuery, std::optional<qint64> folder);
    // Walks of queries that are no longer among the latest few are dropped (their storage kept
    // for reuse).
    void retireOldWalks();

    SearchIndex m_index;
    // Most recent first.
    std::deque<Matches> m_recent;
    // Storage reused between keystrokes, so a large ranking does not fault in fresh pages.
    Matches m_spare;
    std::vector<Walks> m_spareWalks;
    std::vector<ScoredIndex> m_scored;
};

} // namespace corvane
