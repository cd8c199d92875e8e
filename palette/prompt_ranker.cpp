#include "palette/prompt_ranker.h"

#include "palette/frecency.h"
#include "palette/fuzzy_align.h"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

// Weight of the match score against frecency: a match difference of 0.1 outweighs a frecency
// difference of up to 1.0.
constexpr double kMatchWeight = 10.0;
// Match sets kept for narrowing: enough for a word typed and a few backspaces.
constexpr std::size_t kRecentQueries = 8;

// A wide text is searched in its narrow stand-in unless the query holds a wide unit; only then
// are its UTF-16 units restored (into `wide`).
double titleSumOf(const SearchIndex &index, const LoweredRef &text, const fuzzy::Query &query,
                  std::vector<char16_t> &wide)
{
    if (text.wide && !query.fitsStandIns)
        return fuzzy::titleSum(index.wideTitleUnits(text, wide), text.size, query);
    return fuzzy::titleSum(index.titleUnits(text), text.size, query);
}

double contentSumOf(const SearchIndex &index, const SearchEntry &entry, const fuzzy::Query &query, bool leadingOnly,
                    double floor, const fuzzy::WindowStarts *known, std::vector<quint32> &fitting,
                    std::vector<unsigned char> *copies, std::vector<char16_t> &wide)
{
    const LoweredRef &text = entry.content;
    if (query.fitsStandIns || !text.wide) {
        const fuzzy::WordStartIndex starts = index.wordStarts(entry);
        return fuzzy::contentSum(index.contentUnits(text), text.size, query, leadingOnly, floor, known, fitting,
                                 copies, &starts);
    }
    if (!known)
        return fuzzy::contentSum(index.wideContentUnits(text, wide), text.size, query, leadingOnly, floor, nullptr,
                                 fitting);
    // Known windows are read from the unit before each start to the window's end, nothing else.
    // Grown only: resizing down and up again would clear the units on every visit.
    if (wide.size() < size_t(text.size))
        wide.resize(size_t(text.size));
    const qsizetype span = query.size + fuzzy::kWindowSlack;
    for (qsizetype k = 0; k < known->size; ++k) {
        const qsizetype start = qsizetype(known->data[k]);
        index.restoreContentRange(text, std::max<qsizetype>(0, start - 1), std::min<qsizetype>(text.size, start + span),
                                  wide);
    }
    return fuzzy::contentSum(wide.data(), text.size, query, leadingOnly, floor, known, fitting);
}

} // namespace

void PromptRanker::setPrompts(const QList<Prompt> &prompts)
{
    m_index.rebuild(prompts);
    m_frecency.assign(m_index.entries().size(), CachedFrecency());
    m_frecencyBased = false;
    // The storage of forgotten matches is kept for the next queries: the store re-reads the list
    // after every use, and fresh megabytes would fault in page by page on the first keystrokes.
    for (Matches &forgotten : m_recent)
        m_spares.push_back(std::move(forgotten));
    m_recent.clear();
}

double PromptRanker::frecencyOf(quint32 index, qint64 nowMs)
{
    CachedFrecency &cached = m_frecency[index];
    if (!m_frecencyBased) {
        m_frecencyBase = nowMs;
        m_frecencyBased = true;
    }
    const qint64 now = nowMs - m_frecencyBase;
    if (now >= cached.from && now < cached.until)
        return cached.value;
    const SearchEntry &entry = m_index.entries()[index];
    cached.value = Frecency::fromMillis(entry.lastUsedMs, entry.usageCount, nowMs);
    // The whole hours h since the last use (truncated toward zero, so h is 0 for an hour on
    // either side of it) stay the same while the age is in [lo, hi).
    constexpr qint64 kHour = 3'600'000;
    const qint64 age = nowMs - entry.lastUsedMs;
    const qint64 hours = age / kHour;
    qint64 lo, hi;
    if (hours > 0) {
        lo = hours * kHour;
        hi = lo + kHour;
    } else if (hours == 0) {
        lo = -kHour + 1;
        hi = kHour;
    } else {
        lo = (hours - 1) * kHour + 1;
        hi = hours * kHour + 1;
    }
    // As times from the base, narrowed to what 32 bits hold (a narrower span is only recomputed
    // sooner).
    constexpr qint64 kMin = std::numeric_limits<qint32>::min(), kMax = std::numeric_limits<qint32>::max();
    const qint64 from = entry.lastUsedMs - m_frecencyBase + lo;
    const qint64 until = entry.lastUsedMs - m_frecencyBase + hi;
    cached.from = qint32(std::clamp(from, kMin, kMax));
    cached.until = qint32(std::clamp(until, kMin, kMax));
    if (from < kMin || until > kMax || !(now >= cached.from && now < cached.until))
        cached.until = cached.from; // out of reach of 32 bits: computed afresh every time
    return cached.value;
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
        if (earlier.folder != folder || !loweredQuery.startsWith(earlier.loweredQuery))
            continue;
        if (!narrowest || earlier.prompts.size() < narrowest->prompts.size())
            narrowest = &earlier;
    }
    return narrowest;
}

size_t PromptRanker::roomOf(const Matches &m)
{
    return m.windowCopies.capacity() + m.windows.capacity() * sizeof(quint32);
}

PromptRanker::Matches PromptRanker::takeSpare(bool keepsWindows)
{
    // A query that keeps windows takes the spare with the most room for them, so tens of
    // megabytes of windows find their pages already faulted in; one that keeps none (a single
    // letter) takes the one with the least and leaves the large ones to the next keystrokes.
    if (m_spares.empty())
        return Matches();
    auto pick = std::min_element(m_spares.begin(), m_spares.end(), [&](const Matches &a, const Matches &b) {
        return keepsWindows ? roomOf(a) > roomOf(b) : roomOf(a) < roomOf(b);
    });
    Matches spare = std::move(*pick);
    if (pick != m_spares.end() - 1)
        *pick = std::move(m_spares.back());
    m_spares.pop_back();
    return spare;
}

PromptRanker::Matches PromptRanker::match(const QString &query, const QString &loweredQuery,
                                          std::optional<qint64> folder, const Matches *narrowest)
{
    const qsizetype typed = query.size();
    const fuzzy::Query lowered(reinterpret_cast<const char16_t *>(loweredQuery.constData()), loweredQuery.size(),
                               typed);
    // A single letter or digit: every content is scored from its masks and leading units, and no
    // window is kept (the next keystroke scans the contents it may match once, which costs less
    // than keeping every word the letter starts).
    const bool singleUnit = lowered.size == 1 && fuzzy::hasOwnClass(lowered.units[0]);
    Matches result = takeSpare(!singleUnit);
    if (singleUnit && (result.windows.capacity() > 0 || result.windowCopies.capacity() > 0)) {
        // A single letter keeps no windows, but the next keystroke keeps the most of any (a
        // second letter: hundreds of thousands at 100k prompts): the window storage it was
        // handed waits for that one among the spares, so that it is not faulted in afresh.
        Matches storage;
        storage.windows.swap(result.windows);
        storage.windowCopies.swap(result.windowCopies);
        m_spares.push_back(std::move(storage));
    }
    result.query = query;
    result.loweredQuery = loweredQuery;
    result.folder = folder;
    result.prompts.clear();
    result.scores.clear();
    result.flags.clear();
    result.windowsEnd.clear();
    result.windows.clear();
    result.windowCopies.clear();

    const std::vector<SearchEntry> &entries = m_index.entries();
    const double contentCeiling = fuzzy::contentScore(lowered.anyBound, typed);
    // The best a content window can score unless it starts in the content's first three units.
    const double laterWindowCeiling = fuzzy::contentScore(lowered.windowBound, typed);

    // Narrow units throughout: the windows are kept with copies (a single letter keeps none).
    const bool copying = lowered.fitsStandIns && lowered.size >= 2;
    result.hasCopies = copying;
    // earlier/at: what an earlier query this one extends found for the prompt (none on a full
    // pass).
    auto consider = [&](quint32 index, const Matches *earlier, size_t at) {
        const SearchEntry &entry = entries[index];
        const quint8 earlierFlags = earlier ? earlier->flags[at] : quint8(0);
        fuzzy::WindowStarts known;
        if (earlier && (earlierFlags & kContentSearched)) {
            const quint32 from = at == 0 ? 0 : earlier->windowsEnd[at - 1];
            known = {earlier->windows.data() + from, qsizetype(earlier->windowsEnd[at] - from),
                     earlier->hasCopies && copying ? earlier->windowCopies.data() + size_t(from) * fuzzy::kWindowCopyBytes
                                                   : nullptr};
        }
        const bool contentKnown = earlierFlags & kContentSearched;
        const bool contentMayMatch = fuzzy::mayHoldWindow(entry.contentMasks, lowered) && (!contentKnown || known.size > 0);
        const bool titleMayMatch = fuzzy::mayHold(entry.titleHeld, lowered) && (!earlier || (earlierFlags & kTitleMatched));
        if (!contentMayMatch && !titleMayMatch)
            return;
        const size_t windowsFrom = result.windows.size();
        const double titleSum = titleMayMatch ? titleSumOf(m_index, entry.title, lowered, m_wideUnits) : -1.0;
        const bool titleMatched = titleSum >= 0.0;
        double best = titleMatched ? fuzzy::titleScore(titleSum, typed, entry.title.originalSize) : 0.0;
        bool contentMatched = false;
        quint8 flags = titleMatched ? kTitleMatched : 0;
        if (!contentMayMatch) {
            flags |= kContentSearched; // nothing to keep: it holds no window
        } else if (singleUnit) {
            const double contentSum = fuzzy::singleUnitContentSum(entry.content.lead, entry.content.size,
                                                                   entry.contentMasks, lowered.units[0]);
            contentMatched = contentSum >= 0.0;
            if (contentMatched)
                best = std::max(best, fuzzy::contentScore(contentSum, typed));
        } else if (!titleMatched || !(best >= contentCeiling)) {
            // A title that beats every later window leaves only the leading ones to score.
            const bool leadingOnly = titleMatched && best > laterWindowCeiling;
            const double contentSum =
                contentSumOf(m_index, entry, lowered, leadingOnly, best, contentKnown ? &known : nullptr, result.windows,
                             copying ? &result.windowCopies : nullptr, m_wideUnits);
            flags |= kContentSearched;
            contentMatched = contentSum >= 0.0;
            if (contentMatched)
                best = titleMatched ? std::max(best, fuzzy::contentScore(contentSum, typed))
                                    : fuzzy::contentScore(contentSum, typed);
        } else if (contentKnown) {
            // Not searched this time: the earlier starts still hold every start it could fit at.
            result.windows.insert(result.windows.end(), known.data, known.data + known.size);
            if (copying && known.copies)
                result.windowCopies.insert(result.windowCopies.end(), known.copies,
                                           known.copies + known.size * fuzzy::kWindowCopyBytes);
            else if (copying)
                fuzzy::appendWindowCopies(m_index.contentUnits(entry.content), entry.content.size, known.data,
                                          known.size, result.windowCopies);
            flags |= kContentSearched;
        }
        if (titleMatched || contentMatched) {
            result.prompts.push_back(index);
            result.scores.push_back(best);
            result.flags.push_back(flags);
            result.windowsEnd.push_back(quint32(result.windows.size()));
        } else {
            result.windows.resize(windowsFrom);
            if (copying)
                result.windowCopies.resize(windowsFrom * fuzzy::kWindowCopyBytes);
        }
    };

    if (narrowest) {
        result.prompts.reserve(narrowest->prompts.size());
        result.scores.reserve(narrowest->prompts.size());
        for (size_t at = 0; at < narrowest->prompts.size(); ++at)
            consider(narrowest->prompts[at], narrowest, at);
    } else {
        // A full pass reads most contents at a few places each, and its titles, a cache miss
        // apiece that the processor's own prefetching does not foresee (the places skip about
        // in a content, and the prompts a query's letters rule out are skipped): the lines of
        // a prompt a few places ahead are asked for while the ones before it are scored.
        constexpr std::size_t kAhead = 6;
        constexpr quint64 kPrefetchedBytes = 1024;
        auto prefetch = [&](const SearchEntry &entry) {
            if (fuzzy::mayHoldWindow(entry.contentMasks, lowered)) {
                if (const fuzzy::WordStartIndex starts = m_index.wordStarts(entry); starts.data)
                    __builtin_prefetch(starts.data);
                const auto *text = reinterpret_cast<const char *>(m_index.contentUnits(entry.content));
                const quint64 bytes = std::min<quint64>(quint64(entry.content.size), kPrefetchedBytes);
                for (quint64 at = 0; at < bytes; at += 64)
                    __builtin_prefetch(text + at);
            }
            if (fuzzy::mayHold(entry.titleHeld, lowered))
                __builtin_prefetch(m_index.titleUnits(entry.title));
        };
        // A single letter reads no content, and its titles (nearly all) one after the other.
        const bool prefetching = !singleUnit;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (prefetching && index + kAhead < entries.size())
                prefetch(entries[index + kAhead]);
            if (inFolder(entries[index], folder))
                consider(quint32(index), nullptr, 0);
        }
    }
    return result;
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
                scored.push_back({frecencyOf(quint32(index), nowMs), quint32(index)});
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
        } else if (same == m_recent.end()) {
            const Matches *narrowest = findNarrowest(loweredQuery, folder);
            // The oldest set makes room before matching, so that the new one can choose between
            // its storage and the spare's (unless the new query narrows from it; then it goes
            // after). At rest there are still the recent sets and one spare.
            if (m_recent.size() >= kRecentQueries && narrowest != &m_recent.back()) {
                m_spares.push_back(std::move(m_recent.back()));
                m_recent.pop_back();
            }
            Matches matched = match(trimmedQuery, loweredQuery, folder, narrowest);
            m_recent.push_front(std::move(matched));
            if (m_recent.size() > kRecentQueries) {
                m_spares.push_back(std::move(m_recent.back()));
                m_recent.pop_back();
            }
            // Never more storage than the recent sets and one spare: the one with the least room
            // goes.
            while (m_spares.size() > 1 && m_recent.size() + m_spares.size() > kRecentQueries + 1) {
                auto least = std::min_element(m_spares.begin(), m_spares.end(), [](const Matches &a, const Matches &b) {
                    return roomOf(a) < roomOf(b);
                });
                if (least != m_spares.end() - 1)
                    *least = std::move(m_spares.back());
                m_spares.pop_back();
            }
        }
        const Matches &matches = m_recent.front();
        scored.reserve(matches.prompts.size());
        for (std::size_t k = 0; k < matches.prompts.size(); ++k) {
            const double score = matches.scores[k];
            if (!(score > 0.0))
                continue;
            scored.push_back({score * kMatchWeight + frecencyOf(matches.prompts[k], nowMs), matches.prompts[k]});
        }
    }
    sortByScoreDescending(scored);
}

} // namespace corvane
