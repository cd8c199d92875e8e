#pragma once

#include "palette/ranked_prompts.h"
#include "palette/score_sort.h"
#include "palette/search_index.h"

#include <QList>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace corvane {

// Ranks the prompt list for the palette: the folder filter, then either frecency order (empty
// query) or the better of title and content score × 10 plus frecency, highest first, dropping
// prompts that match nothing. UI thread only.
//
// Results are the same as scoring every prompt afresh; the speed comes from work kept between
// keystrokes:
// - lower-cased copies of every title and content, made when the list changes (SearchIndex);
// - the prompts that matched recent queries: a query that extends an earlier one can only match
//   prompts that matched the earlier one (a title placement of the longer query contains one of
//   the shorter, and so does a content window, whose width grows with the query), and the very
//   same query (after a backspace) needs no matching at all;
// - the content is not searched when the title's score already beats any score a content can
//   reach, and a content's search stops at a window that reaches the best any window can.
class PromptRanker {
public:
    // wordStartsFrom: see SearchIndex.
    explicit PromptRanker(size_t wordStartsFrom = SearchIndex::kWordStartsFromContentBytes) : m_index(wordStartsFrom) {}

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
    struct Matches {
        // Scores depend on the typed length too, which lower-casing may change; the match set
        // depends on the lower-cased form alone.
        QString query;
        QString loweredQuery;
        std::optional<qint64> folder;
        std::vector<quint32> prompts;
        // The better of title and content score of each prompt above, in the same order.
        std::vector<double> scores;
        // Per prompt above: whether its title matched, and whether its content was searched
        // (else nothing is known of it); a longer query cannot match where this one did not.
        std::vector<quint8> flags;
        // Per prompt above: the end of its content's window starts in `windows` (the start is
        // the previous prompt's end).
        std::vector<quint32> windowsEnd;
        std::vector<quint32> windows;
        // The windows' copies (fuzzy::WindowStarts), when the query was searched in narrow
        // units throughout.
        bool hasCopies = false;
        std::vector<unsigned char> windowCopies;
    };
    static constexpr quint8 kTitleMatched = 1;
    static constexpr quint8 kContentSearched = 2;

    void rankInto(std::vector<ScoredIndex> &scored, const QString &trimmedQuery, std::optional<qint64> folder,
                  qint64 nowMs);
    bool inFolder(const SearchEntry &entry, std::optional<qint64> folder) const;
    const Matches *findNarrowest(const QString &loweredQuery, std::optional<qint64> folder) const;
    // narrowest: the earlier match set the query extends (findNarrowest), or none.
    Matches match(const QString &query, const QString &loweredQuery, std::optional<qint64> folder,
                  const Matches *narrowest);
    Matches takeSpare(bool keepsWindows);
    static size_t roomOf(const Matches &m);

    // Each prompt's frecency with the span of time (milliseconds from m_frecencyBase) in which
    // its whole hours since the last use, and so the value, stay the same: consecutive
    // keystrokes read 16 bytes a result here instead of the entry's far half and the decay
    // table. Reset with the list.
    struct CachedFrecency {
        double value = 0.0;
        qint32 from = 1; // an empty span: computed on first use
        qint32 until = 0;
    };
    double frecencyOf(quint32 index, qint64 nowMs);

    SearchIndex m_index;
    std::vector<CachedFrecency> m_frecency;
    qint64 m_frecencyBase = 0;
    bool m_frecencyBased = false;
    // Most recent first.
    std::deque<Matches> m_recent;
    // Storage reused between keystrokes, so a large ranking does not fault in fresh pages: with
    // m_recent never more than kRecentQueries + 1 match sets.
    std::vector<Matches> m_spares;
    std::vector<ScoredIndex> m_scored;
    // The UTF-16 units of the wide text a query with a wide unit is searched in.
    std::vector<char16_t> m_wideUnits;
};

} // namespace corvane
