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

bool isSubsequence(const QString &shorter, const QString &longer)
{
    qsizetype j = 0;
    for (qsizetype i = 0; i < longer.size() && j < shorter.size(); ++i) {
        if (longer[i] == shorter[j])
            ++j;
    }
    return j == shorter.size();
}

bool walkText(const char *units, const LoweredRef &text, const char16_t *query, qsizetype querySize, double &sum)
{
    if (text.size < querySize)
        return false;
    return text.wide ? fuzzy::walk(reinterpret_cast<const char16_t *>(units), text.size, query, querySize, sum)
                     : fuzzy::walk(reinterpret_cast<const unsigned char *>(units), text.size, query, querySize, sum);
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
    Matches result{query, loweredQuery, folder, {}, {}};
    const std::vector<SearchEntry> &entries = m_index.entries();
    const qsizetype querySize = query.size();
    const auto *units = reinterpret_cast<const char16_t *>(loweredQuery.constData());
    const qsizetype unitCount = loweredQuery.size();
    const double bestSum = fuzzy::maximumSum(unitCount);

    auto consider = [&](quint32 index) {
        const SearchEntry &entry = entries[index];
        double sum = 0.0;
        const bool titleMatched = walkText(m_index.titleUnits(entry.title), entry.title, units, unitCount, sum);
        const double titleScore = titleMatched
            ? fuzzy::finalScore(sum, querySize, fuzzy::damping(entry.title.originalSize, querySize))
            : 0.0;
        double best = titleScore;
        bool contentMatched = false;
        const double contentDamping = fuzzy::damping(entry.content.originalSize, querySize);
        const bool contentCannotWin = titleMatched && contentDamping > 0.0
            && titleScore >= fuzzy::finalScore(bestSum, querySize, contentDamping);
        if (!contentCannotWin
            && walkText(m_index.contentUnits(entry.content), entry.content, units, unitCount, sum)) {
            contentMatched = true;
            best = std::max(titleScore, fuzzy::finalScore(sum, querySize, contentDamping));
        }
        if (titleMatched || contentMatched) {
            result.prompts.push_back(index);
            result.scores.push_back(best);
        }
    };

    if (const Matches *narrowest = findNarrowest(loweredQuery, folder)) {
        result.prompts.reserve(narrowest->prompts.size());
        result.scores.reserve(narrowest->prompts.size());
        for (quint32 index : narrowest->prompts)
            consider(index);
    } else {
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (inFolder(entries[index], folder))
                consider(quint32(index));
        }
    }
    return result;
}

RankedPrompts PromptRanker::rank(const QString &trimmedQuery, std::optional<qint64> folder, qint64 nowMs)
{
    const std::vector<ScoredIndex> scored = rankScored(trimmedQuery, folder, nowMs);
    std::vector<quint32> order(scored.size());
    for (size_t k = 0; k < scored.size(); ++k)
        order[k] = scored[k].index;
    return RankedPrompts(m_index.prompts(), std::move(order));
}

std::vector<ScoredIndex> PromptRanker::rankScored(const QString &trimmedQuery, std::optional<qint64> folder,
                                                  qint64 nowMs)
{
    const std::vector<SearchEntry> &entries = m_index.entries();
    std::vector<ScoredIndex> scored;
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
        if (same != m_recent.end()) {
            Matches hit = std::move(*same);
            m_recent.erase(same);
            m_recent.push_front(std::move(hit));
        } else {
            m_recent.push_front(match(trimmedQuery, loweredQuery, folder));
            if (m_recent.size() > kRecentQueries)
                m_recent.pop_back();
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
    return scored;
}

} // namespace corvane
