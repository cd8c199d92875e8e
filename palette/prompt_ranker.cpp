#include "palette/prompt_ranker.h"

#include "palette/frecency.h"
#include "palette/fuzzy_walk.h"

#include <algorithm>

namespace corvane {

namespace {

// Weight of the match score against frecency: a match difference of 0.1 outweighs a frecency
// difference of up to 1.0.
constexpr double kMatchWeight = 10.0;
// Match sets kept for narrowing: enough for a word typed and a few backspaces.
constexpr std::size_t kRecentQueries = 8;
// Of those, the ones whose walks are kept too, so that typing on after a backspace or two
// continues them (48 bytes a match).
constexpr std::size_t kResumableQueries = 3;

bool isSubsequence(const QString &shorter, const QString &longer)
{
    qsizetype j = 0;
    for (qsizetype i = 0; i < longer.size() && j < shorter.size(); ++i) {
        if (longer[i] == shorter[j])
            ++j;
    }
    return j == shorter.size();
}

// Walk states that are not positions: the text did not match, or was not walked because its
// score could not have won.
constexpr qsizetype kNoMatch = -3;
constexpr qsizetype kNotWalked = -2;

bool walkText(const char *units, const LoweredRef &text, const char16_t *query, qsizetype querySize,
              fuzzy::WalkState &state)
{
    if (text.size - (state.prev + 1) < querySize)
        return false;
    return text.wide
        ? fuzzy::walkFrom(reinterpret_cast<const char16_t *>(units), text.size, query, querySize, state)
        : fuzzy::walkFrom(reinterpret_cast<const unsigned char *>(units), text.size, query, querySize, state);
}

} // namespace

void PromptRanker::setPrompts(const QList<Prompt> &prompts)
{
    m_index.rebuild(prompts);
    m_recent.clear();
}

bool PromptRanker::inFolder(const SearchEntry &entry, std::optional<qint64> folder) const
{
    if (!folder)
        return true;
    if (*folder == -1)
        return !entry.folderId;
    return entry.folderId == folder;
}

const PromptRanker::Matches *PromptRanker::findNarrowest(const QString &loweredQuery,
                                                         std::optional<qint64> folder) const
{
    const Matches *narrowest = nullptr;
    for (const Matches &earlier : m_recent) {
        if (earlier.folder != folder || !isSubsequence(earlier.loweredQuery, loweredQuery))
            continue;
        if (!narrowest || earlier.prompts.size() < narrowest->prompts.size())
            narrowest = &earlier;
    }
    return narrowest;
}

PromptRanker::Matches PromptRanker::match(const QString &query, const QString &loweredQuery,
                                          std::optional<qint64> folder)
{
    Matches result = std::move(m_spare);
    m_spare = {};
    result.query = query;
    result.loweredQuery = loweredQuery;
    result.folder = folder;
    result.prompts.clear();
    result.scores.clear();
    result.walks = std::move(m_spareWalks);
    m_spareWalks = {};
    result.walks.clear();
    result.resumable = true;

    const std::vector<SearchEntry> &entries = m_index.entries();
    const qsizetype querySize = query.size();
    const auto *units = reinterpret_cast<const char16_t *>(loweredQuery.constData());
    const qsizetype unitCount = loweredQuery.size();
    const double bestSum = fuzzy::maximumSum(unitCount);

    // from: the prompt's walks for the first fromCount units of the query, or none to walk
    // afresh.
    auto consider = [&](quint32 index, const Walks *from, qsizetype fromCount) {
        const SearchEntry &entry = entries[index];
        Walks walks;
        bool titleMatched = false;
        if (!from || from->title.prev != kNoMatch) {
            if (from)
                walks.title = from->title;
            titleMatched = walkText(m_index.titleUnits(entry.title), entry.title, units + fromCount,
                                    unitCount - fromCount, walks.title);
        }
        if (!titleMatched)
            walks.title.prev = kNoMatch;
        const double titleScore = titleMatched
            ? fuzzy::finalScore(walks.title.sum, querySize, fuzzy::damping(entry.title.originalSize, querySize))
            : 0.0;

        double best = titleScore;
        bool contentMatched = false;
        const double contentDamping = fuzzy::damping(entry.content.originalSize, querySize);
        const bool contentCannotWin = titleMatched && contentDamping > 0.0
            && titleScore >= fuzzy::finalScore(bestSum, querySize, contentDamping);
        if (contentCannotWin) {
            walks.content.prev = kNotWalked;
        } else {
            const bool resume = from && from->content.prev != kNotWalked;
            if (!resume || from->content.prev != kNoMatch) {
                if (resume)
                    walks.content = from->content;
                const qsizetype skip = resume ? fromCount : 0;
                contentMatched = walkText(m_index.contentUnits(entry.content), entry.content, units + skip,
                                          unitCount - skip, walks.content);
            }
            if (contentMatched)
                best = std::max(titleScore, fuzzy::finalScore(walks.content.sum, querySize, contentDamping));
            else
                walks.content.prev = kNoMatch;
        }
        if (titleMatched || contentMatched) {
            result.prompts.push_back(index);
            result.scores.push_back(best);
            result.walks.push_back(walks);
        }
    };

    const Matches *latest = nullptr;
    for (const Matches &earlier : m_recent) {
        if (earlier.resumable && earlier.folder == folder && earlier.loweredQuery.size() < unitCount
            && loweredQuery.startsWith(earlier.loweredQuery)
            && (!latest || earlier.loweredQuery.size() > latest->loweredQuery.size()))
            latest = &earlier;
    }
    if (latest) {
        const qsizetype fromCount = latest->loweredQuery.size();
        result.prompts.reserve(latest->prompts.size());
        result.scores.reserve(latest->prompts.size());
        result.walks.reserve(latest->prompts.size());
        for (size_t k = 0; k < latest->prompts.size(); ++k)
            consider(latest->prompts[k], &latest->walks[k], fromCount);
    } else if (const Matches *narrowest = findNarrowest(loweredQuery, folder)) {
        result.prompts.reserve(narrowest->prompts.size());
        result.scores.reserve(narrowest->prompts.size());
        result.walks.reserve(narrowest->prompts.size());
        for (quint32 index : narrowest->prompts)
            consider(index, nullptr, 0);
    } else {
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (inFolder(entries[index], folder))
                consider(quint32(index), nullptr, 0);
        }
    }
    return result;
}

void PromptRanker::retireOldWalks()
{
    for (std::size_t k = kResumableQueries; k < m_recent.size(); ++k) {
        Matches &old = m_recent[k];
        if (!old.resumable)
            continue;
        if (old.walks.capacity() > m_spareWalks.capacity())
            m_spareWalks = std::move(old.walks);
        old.walks = {};
        old.resumable = false;
    }
}

RankedPrompts PromptRanker::rank(const QString &trimmedQuery, std::optional<qint64> folder, qint64 nowMs)
{
    rankInto(m_scored, trimmedQuery, folder, nowMs);
    std::vector<quint32> order(m_scored.size());
    for (size_t k = 0; k < m_scored.size(); ++k)
        order[k] = m_scored[k].index;
    return RankedPrompts(m_index.prompts(), std::move(order));
}

std::vector<ScoredIndex> PromptRanker::rankScored(const QString &trimmedQuery, std::optional<qint64> folder,
                                                  qint64 nowMs)
{
    std::vector<ScoredIndex> scored;
    rankInto(scored, trimmedQuery, folder, nowMs);
    return scored;
}

void PromptRanker::rankInto(std::vector<ScoredIndex> &scored, const QString &trimmedQuery,
                            std::optional<qint64> folder, qint64 nowMs)
{
    const std::vector<SearchEntry> &entries = m_index.entries();
    scored.clear();
    if (trimmedQuery.isEmpty()) {
        scored.reserve(entries.size());
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const SearchEntry &entry = entries[index];
            if (inFolder(entry, folder))
                scored.push_back({Frecency::fromMillis(entry.lastUsedMs, entry.usageCount, nowMs), quint32(index)});
        }
    } else {
        const QString loweredQuery = trimmedQuery.toLower();
        auto same = std::find_if(m_recent.begin(), m_recent.end(), [&](const Matches &earlier) {
            return earlier.folder == folder && earlier.query == trimmedQuery;
        });
        if (same != m_recent.begin() && same != m_recent.end()) {
            Matches hit = std::move(*same);
            m_recent.erase(same);
            m_recent.push_front(std::move(hit));
            retireOldWalks();
        } else if (same == m_recent.end()) {
            m_recent.push_front(match(trimmedQuery, loweredQuery, folder));
            retireOldWalks();
            if (m_recent.size() > kRecentQueries) {
                m_spare = std::move(m_recent.back());
                m_recent.pop_back();
            }
        }
        const Matches &matches = m_recent.front();
        scored.reserve(matches.prompts.size());
        for (std::size_t k = 0; k < matches.prompts.size(); ++k) {
            const double score = matches.scores[k];
            if (!(score > 0.0))
                continue;
            const SearchEntry &entry = entries[matches.prompts[k]];
            scored.push_back({score * kMatchWeight + Frecency::fromMillis(entry.lastUsedMs, entry.usageCount, nowMs),
                              matches.prompts[k]});
        }
    }
    sortByScoreDescending(scored);
}

} // namespace corvane
