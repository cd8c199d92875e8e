#include "palette/fuzzy_align.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::fuzzy {
namespace {

// Sums are positive, so a negative value marks "no placement".
constexpr double kNone = -1.0;

const std::array<bool, 256> kNarrowWordUnits = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = QChar(char16_t(c)).isLetterOrNumber();
    return table;
}();

bool queryUnitIsBoundary(char16_t c)
{
    return c == u' ' || isBoundaryUnit(c);
}

// Where a match earns the boundary bonus.
template <typename Unit>
bool atWordStart(const Unit *text, qsizetype i)
{
    return i == 0 || isBoundaryUnit(char16_t(text[i - 1]));
}

template <typename Unit>
double positionBonus(const Unit *text, qsizetype i)
{
    double bonus = 0.0;
    if (atWordStart(text, i))
        bonus += kBoundaryBonus;
    if (i < kLeadingPositions)
        bonus += double(kLeadingPositions - i) * kLeadingStep;
    return bonus;
}

// Adjacency bonuses of the matches after the first in a block of `length` matches in a row;
// a block that starts at index 0 counts one more match before it. A block may begin with a
// query space but never runs over one.
double blockRunBonus(qsizetype length, bool startsText)
{
    const double extra = double(length - 1);
    return extra * (kMatchBonus + (startsText ? kRunStep : 0.0)) + 0.5 * kRunStep * extra * double(length);
}

// Scratch rows reused between calls (the UI thread ranks thousands of texts per keystroke).
struct Scratch {
    std::vector<qsizetype> earliest;
    std::vector<qsizetype> latest;
    std::vector<double> starts;   // per (query unit, position): best sum with a block starting here
    std::vector<double> previous; // best sum up to each position, previous query unit
    std::vector<double> current;
};

Scratch &scratch()
{
    thread_local Scratch s;
    return s;
}

// isBoundaryUnit as 0 or 1 without a branch: the word starts of a title or window fall
// unpredictably.
inline int boundaryFlag(char16_t c)
{
    constexpr quint64 kBoundaries = (quint64(1) << (' ' - 0x20)) | (quint64(1) << ('-' - 0x20))
        | (quint64(1) << ('_' - 0x20)) | (quint64(1) << ('.' - 0x20)) | (quint64(1) << ('/' - 0x20));
    const unsigned d = unsigned(c) - 0x20u;
    return int(d < 64u) & int((kBoundaries >> (d & 63u)) & 1u);
}

// The sizes alignSmall handles: the windows of every query up to kSmallUnits units and most
// titles.
constexpr qsizetype kSmallUnits = 32;
constexpr qsizetype kSmallWidth = 256;
constexpr qsizetype kSmallCells = 4096;

// align for three or more units in a small span, in whole numbers of half points (every bonus
// is a multiple of 0.5, so the sums are the same, exactly) on the stack: the same recurrence,
// without the scratch rows and the floating point.
template <typename Unit>
double alignSmall(const Unit *text, qsizetype lo, qsizetype hi, const Query &query, bool anchored)
{
    constexpr int kNoSum = -1;
    const char16_t *q = query.units;
    const qsizetype m = query.size;
    const qsizetype width = hi - lo;
    qsizetype earliest[kSmallUnits], latest[kSmallUnits];
    qsizetype i = lo;
    for (qsizetype k = 0; k < m; ++k) {
        if (anchored && k == 0) {
            if (!unitMatches(char16_t(text[lo]), q[0]))
                return kNone;
            earliest[0] = lo;
            i = lo + 1;
            continue;
        }
        const char16_t c = q[k];
        if (c == u' ') {
            while (i < hi && !isBoundaryUnit(char16_t(text[i])))
                ++i;
        } else {
            while (i < hi && char16_t(text[i]) != c)
                ++i;
        }
        if (i == hi)
            return kNone;
        earliest[k] = i++;
    }
    i = hi - 1;
    for (qsizetype k = m - 1; k >= 0; --k) {
        const char16_t c = q[k];
        if (c == u' ') {
            while (!isBoundaryUnit(char16_t(text[i])))
                --i;
        } else {
            while (char16_t(text[i]) != c)
                --i;
        }
        latest[k] = i--;
    }
    if (anchored)
        latest[0] = lo;

    // Half points: 2 a match, 1 a run step, 4 at a word start, 1 per leading step.
    int bonusAt[kSmallWidth];
    for (qsizetype p = earliest[0]; p <= latest[m - 1]; ++p)
        bonusAt[p - lo] = p == 0 ? 4 : 4 * boundaryFlag(char16_t(text[p - 1]));
    for (qsizetype p = earliest[0]; p < kLeadingPositions && p <= latest[m - 1]; ++p)
        bonusAt[p - lo] += int(kLeadingPositions - p);
    int starts[kSmallCells];
    int rows[2][kSmallWidth];
    int *previous = rows[0];
    int *row = rows[1];
    for (qsizetype k = 0; k < m; ++k) {
        int *startRow = starts + k * width;
        const qsizetype first = earliest[k];
        const qsizetype last = latest[k];
        const char16_t unit = q[k];
        const bool space = unit == u' ';
        const bool wordEnd = k == m - 1 || q[k + 1] == u' ';
        for (qsizetype x = 0; x < first - lo; ++x)
            row[x] = kNoSum;
        int running = kNoSum;
        for (qsizetype p = first; p <= last; ++p) {
            const qsizetype x = p - lo;
            if (!unitMatches(char16_t(text[p]), unit)) {
                startRow[x] = kNoSum;
                row[x] = running;
                continue;
            }
            const int bonus = bonusAt[x];
            int start = kNoSum;
            if (k == 0) {
                start = 2 + bonus + (p == 0 ? 1 : 0);
            } else {
                // A space earns no run bonus, so it may follow the previous match directly.
                const qsizetype before = x - (space ? 1 : 2);
                if (before >= 0 && previous[before] >= 0)
                    start = previous[before] + 2 + bonus;
            }
            startRow[x] = start;
            int best = start;
            if (!space) {
                // Blocks of two or more matches in a row ending here; see align.
                int positions = bonus;
                for (qsizetype length = 2; k - length + 1 >= 0 && x - length + 1 >= 0; ++length) {
                    const qsizetype from = p - length + 1;
                    const qsizetype fromUnit = k - length + 1;
                    if (from < earliest[fromUnit] || from > latest[fromUnit]
                        || !unitMatches(char16_t(text[from]), q[fromUnit]))
                        break;
                    if (length > 2)
                        positions += bonusAt[from + 1 - lo];
                    int prefix = 0;
                    if (wordEnd) {
                        const qsizetype wordFrom = q[fromUnit] == u' ' ? fromUnit + 1 : fromUnit;
                        if ((wordFrom == 0 || q[wordFrom - 1] == u' ') && atWordStart(text, from + (wordFrom - fromUnit)))
                            prefix = int(k - wordFrom) * 2;
                    }
                    const int blockStart = starts[fromUnit * width + (from - lo)];
                    if (blockStart >= 0) {
                        const int extra = int(length - 1);
                        const int run = extra * (2 + (from == 0 ? 1 : 0)) + extra * int(length) / 2;
                        best = std::max(best, blockStart + positions + run + prefix);
                    }
                    if (q[fromUnit] == u' ')
                        break;
                }
            }
            running = std::max(running, best);
            row[x] = running;
        }
        for (qsizetype x = last - lo + 1; x < width; ++x)
            row[x] = running;
        std::swap(previous, row);
    }
    const int sum = previous[latest[m - 1] - lo];
    return sum < 0 ? kNone : double(sum) * 0.5;
}

// align for three units, none a query space (the third keystroke's windows and titles: "pyt",
// "wri", "caf"), in one walk: the third unit either ends a block of all three in a row (with the
// word's prefix bonus when the first is at a word start), ends a block of the last two after the
// best first at least two units before them, or stands apart after the best placement of the
// first two at least two units before it.
template <typename Unit>
double alignThree(const Unit *text, qsizetype lo, qsizetype hi, const Query &query, bool anchored)
{
    const char16_t *q = query.units;
    auto position = [&](qsizetype p) { return positionBonus(text, p); };
    // The first unit at p (a block's first match; at the text's start it follows one).
    auto firstAt = [&](qsizetype p) {
        return char16_t(text[p]) == q[0] && (!anchored || p == lo) ? kMatchBonus + position(p) + (p == 0 ? kRunStep : 0.0)
                                                                  : kNone;
    };
    double best = kNone;
    double firstUpTo2 = kNone;  // the best first at or before p − 2
    double firstUpTo3 = kNone;  // the best first at or before p − 3
    double pairUpTo3 = kNone;   // the best first two ending at or before p − 3
    double pairAt1 = kNone;     // the best first two ending at p − 1
    double adjacentAt1 = kNone; // the first two in a row ending at p − 1 (the first at p − 2)
    double firstAt1 = kNone;    // the first at p − 1
    double pairAt2 = kNone;     // the best first two ending at p − 2
    for (qsizetype p = lo; p < hi; ++p) {
        const char16_t unit = char16_t(text[p]);
        // The third unit here.
        if (unit == q[2] && p >= lo + 2) {
            const double here = kMatchBonus + position(p);
            if (adjacentAt1 >= 0.0 && char16_t(text[p - 1]) == q[1]) {
                const qsizetype from = p - 2;
                const double run = 2 * kRunStep + (from == 0 ? kRunStep : 0.0);
                const double prefix = atWordStart(text, from) ? 2 * kPrefixBonus : 0.0;
                best = std::max(best, adjacentAt1 + here + run + prefix);
            }
            if (firstUpTo3 >= 0.0 && char16_t(text[p - 1]) == q[1])
                best = std::max(best, firstUpTo3 + kMatchBonus + position(p - 1) + here + kRunStep);
            const double pairBefore = std::max(pairUpTo3, pairAt2);
            if (pairBefore >= 0.0)
                best = std::max(best, pairBefore + here);
        }
        // The second unit here: in a row after the first, or apart from it.
        double pairHere = kNone, adjacentHere = kNone;
        if (unit == q[1] && p >= lo + 1) {
            const double here = kMatchBonus + position(p);
            if (firstAt1 >= 0.0)
                adjacentHere = firstAt1 + here + kRunStep + (p - 1 == 0 ? kRunStep : 0.0);
            pairHere = std::max(adjacentHere, firstUpTo2 >= 0.0 ? firstUpTo2 + here : kNone);
        }
        // Shift the running values one unit on.
        pairUpTo3 = std::max(pairUpTo3, pairAt2);
        pairAt2 = pairAt1;
        pairAt1 = pairHere;
        adjacentAt1 = adjacentHere;
        firstUpTo3 = firstUpTo2;
        firstUpTo2 = std::max(firstUpTo2, firstAt1);
        firstAt1 = firstAt(p);
    }
    return best;
}

// The best sum of the query placed within [lo, hi) of the text; anchored: its first unit at lo.
template <typename Unit>
double align(const Unit *text, qsizetype lo, qsizetype hi, const Query &query, bool anchored)
{
    const char16_t *q = query.units;
    const qsizetype m = query.size;
    if (m == 0 || hi - lo < m)
        return kNone;
    if (m == 2) {
        // Two units (the second keystroke's many windows and titles): the second either follows
        // the first, as a run (and the prefix of a two-letter query word when the first starts
        // a word), or stands apart after the best first placed at least two units before it.
        auto firstAt = [&](qsizetype i) {
            return unitMatches(char16_t(text[i]), q[0]) ? kMatchBonus + positionBonus(text, i) + (i == 0 ? kRunStep : 0.0)
                                                        : kNone;
        };
        if (anchored && !unitMatches(char16_t(text[lo]), q[0]))
            return kNone;
        const bool wordQuery = q[0] != u' ' && q[1] != u' ';
        double best = kNone;
        double apart = kNone; // the best first at least two units before p
        double previous = firstAt(lo);
        for (qsizetype p = lo + 1; p < hi; ++p) {
            if (unitMatches(char16_t(text[p]), q[1])) {
                const double second = kMatchBonus + positionBonus(text, p);
                if (apart >= 0.0)
                    best = std::max(best, apart + second);
                if (previous >= 0.0) {
                    const double run = q[1] == u' ' ? 0.0
                        : kRunStep + (p == 1 ? kRunStep : 0.0) + (wordQuery && atWordStart(text, p - 1) ? kPrefixBonus : 0.0);
                    best = std::max(best, previous + second + run);
                }
            }
            apart = std::max(apart, previous);
            previous = anchored ? kNone : firstAt(p);
        }
        return best;
    }
    if (m == 1) {
        // One unit (a first letter's every title): its best single place. From index 3 on a
        // place earns at most the boundary bonus, so the first such one settles it.
        const char16_t c = q[0];
        auto at = [&](qsizetype p) { return kMatchBonus + positionBonus(text, p) + (p == 0 ? kRunStep : 0.0); };
        if (anchored)
            return unitMatches(char16_t(text[lo]), c) ? at(lo) : kNone;
        double best = kNone;
        for (qsizetype p = lo; p < hi; ++p) {
            if (!unitMatches(char16_t(text[p]), c))
                continue;
            best = std::max(best, at(p));
            if (p >= kLeadingPositions - 1 && best >= kMatchBonus + kBoundaryBonus)
                break;
        }
        return best;
    }
    if (m == 3 && q[0] != u' ' && q[1] != u' ' && q[2] != u' ') {
        return alignThree(text, lo, hi, query, anchored);
    }
    if (m <= kSmallUnits && hi - lo <= kSmallWidth && m * (hi - lo) <= kSmallCells)
        return alignSmall(text, lo, hi, query, anchored);
    Scratch &s = scratch();
    s.earliest.resize(size_t(m));
    s.latest.resize(size_t(m));

    // Earliest and latest place of each query unit: the placements lie between them.
    qsizetype i = lo;
    for (qsizetype k = 0; k < m; ++k) {
        if (anchored && k == 0) {
            if (!unitMatches(char16_t(text[lo]), q[0]))
                return kNone;
            s.earliest[0] = lo;
            i = lo + 1;
            continue;
        }
        while (i < hi && !unitMatches(char16_t(text[i]), q[k]))
            ++i;
        if (i == hi)
            return kNone;
        s.earliest[size_t(k)] = i++;
    }
    i = hi - 1;
    for (qsizetype k = m - 1; k >= 0; --k) {
        while (!unitMatches(char16_t(text[i]), q[k]))
            --i;
        s.latest[size_t(k)] = i--;
    }
    if (anchored)
        s.latest[0] = lo;

    if (m == 1) {
        double best = kNone;
        for (qsizetype p = s.earliest[0]; p <= s.latest[0]; ++p) {
            if (unitMatches(char16_t(text[p]), q[0]))
                best = std::max(best, kMatchBonus + positionBonus(text, p) + (p == 0 ? kRunStep : 0.0));
        }
        return best;
    }

    const qsizetype width = hi - lo;
    s.starts.assign(size_t(m * width), kNone);
    s.previous.assign(size_t(width), kNone);
    s.current.assign(size_t(width), kNone);
    for (qsizetype k = 0; k < m; ++k) {
        double *startRow = s.starts.data() + k * width;
        double *row = s.current.data();
        const qsizetype first = s.earliest[size_t(k)];
        const qsizetype last = s.latest[size_t(k)];
        for (qsizetype x = 0; x < first - lo; ++x)
            row[x] = kNone;
        double running = kNone;
        for (qsizetype p = first; p <= last; ++p) {
            if (unitMatches(char16_t(text[p]), q[k])) {
                const double bonus = positionBonus(text, p);
                double start = kNone;
                const bool space = q[k] == u' ';
                if (k == 0) {
                    start = kMatchBonus + bonus + (p == 0 ? kRunStep : 0.0);
                } else {
                    // A space earns no run bonus, so it may follow the previous match directly.
                    const qsizetype before = p - (space ? 1 : 2);
                    if (before >= lo && s.previous[size_t(before - lo)] >= 0.0)
                        start = s.previous[size_t(before - lo)] + kMatchBonus + bonus;
                }
                startRow[p - lo] = start;
                double best = start;
                if (space) {
                    running = std::max(running, best);
                    row[p - lo] = running;
                    continue;
                }
                // Blocks of two or more matches in a row ending here. One that holds a whole
                // query word from a word start of the text earns the word's prefix bonus.
                const bool wordEnd = k == m - 1 || q[k + 1] == u' ';
                double positions = bonus;
                for (qsizetype length = 2; k - length + 1 >= 0 && p - length + 1 >= lo; ++length) {
                    const qsizetype from = p - length + 1;
                    const qsizetype fromUnit = k - length + 1;
                    if (!unitMatches(char16_t(text[from]), q[fromUnit]))
                        break;
                    if (length > 2)
                        positions += positionBonus(text, from + 1);
                    double prefix = 0.0;
                    if (wordEnd) {
                        const qsizetype wordFrom = q[fromUnit] == u' ' ? fromUnit + 1 : fromUnit;
                        if ((wordFrom == 0 || q[wordFrom - 1] == u' ') && atWordStart(text, from + (wordFrom - fromUnit)))
                            prefix = double(k - wordFrom) * kPrefixBonus;
                    }
                    const double blockStart = s.starts[size_t(fromUnit * width + (from - lo))];
                    if (blockStart >= 0.0)
                        best = std::max(best, blockStart + positions + blockRunBonus(length, from == 0) + prefix);
                    // A run starts afresh at a query space.
                    if (q[fromUnit] == u' ')
                        break;
                }
                running = std::max(running, best);
            }
            row[p - lo] = running;
        }
        for (qsizetype x = last - lo + 1; x < width; ++x)
            row[x] = running;
        std::swap(s.previous, s.current);
    }
    return s.previous[size_t(s.latest[size_t(m - 1)] - lo)];
}

template <typename Unit>
bool startsWord(const Unit *text, qsizetype i)
{
    return i == 0 || !isWordUnit(char16_t(text[i - 1])) || isUnspacedScript(char16_t(text[i]));
}

// First index >= from where a content window for a query beginning with c may start.
qsizetype nextWindowStart(const char16_t *text, qsizetype size, qsizetype from, char16_t c)
{
    for (qsizetype i = from; i < size; ++i) {
        if (unitMatches(text[i], c) && startsWord(text, i))
            return i;
    }
    return size;
}

qsizetype nextWindowStart(const unsigned char *text, qsizetype size, qsizetype from, char16_t c)
{
    if (c == u' ') {
        for (qsizetype i = from; i < size; ++i) {
            if (unitMatches(text[i], c) && startsWord(text, i))
                return i;
        }
        return size;
    }
    if (c > 0xFF)
        return size;
    qsizetype i = from;
    if (i == 0) {
        if (size > 0 && text[0] == c)
            return 0;
        i = 1;
    }
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(char(c));
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    const __m128i a = _mm_set1_epi8('a'), z = _mm_set1_epi8(25);
    const __m128i high = _mm_set1_epi8(char(0xC0));
    const __m128i times = _mm_set1_epi8(char(0xD7)), divide = _mm_set1_epi8(char(0xF7));
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(block, needle));
        if (!mask)
            continue;
        // Units before the hits that surely continue a word: digits, a–z, and Latin-1 letters.
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i - 1));
        const __m128i digit = _mm_sub_epi8(before, zero);
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit);
        const __m128i lower = _mm_sub_epi8(before, a);
        const __m128i isLower = _mm_cmpeq_epi8(_mm_min_epu8(lower, z), lower);
        const __m128i isHigh = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(before, times), _mm_cmpeq_epi8(before, divide)),
                                                _mm_cmpeq_epi8(_mm_max_epu8(before, high), before));
        mask &= ~_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(isDigit, isLower), isHigh));
        while (mask) {
            const qsizetype at = i + __builtin_ctz(unsigned(mask));
            if (!isWordUnit(text[at - 1]))
                return at;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        if (text[i] == c && !isWordUnit(text[i - 1]))
            return i;
    }
    return size;
}

// Whether the query's units after the first occur in order in text[from, end): without it a
// window has no placement, and the alignment need not be set up.
template <typename Unit>
bool holdsRest(const Unit *text, qsizetype from, qsizetype end, const char16_t *q, qsizetype m)
{
    qsizetype i = from;
    for (qsizetype k = 1; k < m; ++k) {
        const char16_t c = q[k];
        if (c == u' ') {
            while (i < end && !isBoundaryUnit(char16_t(text[i])))
                ++i;
        } else {
            while (i < end && char16_t(text[i]) != c)
                ++i;
        }
        if (i >= end)
            return false;
        ++i;
    }
    return true;
}

// holdsRest for a window's copy (kWindowCopyBytes, the window's first unit at index 4, `end` at
// most kWindowCopyBytes), or for the 32 bytes of a narrow content from four units before a
// window's start: each unit's places as bits of the 32 bytes, taken in order without a branch
// per unit of text. Only for queries of narrow units (a wide unit would be taken for its low byte).
bool holdsRestInCopy(const unsigned char *copy, qsizetype end, const char16_t *q, qsizetype m)
{
#if defined(__SSE2__)
    static_assert(kWindowCopyBytes == 32);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(copy));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(copy + 16));
    auto placesOf = [&](char byte) {
        const __m128i b = _mm_set1_epi8(byte);
        return quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(low, b))))
            | (quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(high, b)))) << 16);
    };
    // Places after the window's first unit and before its end.
    quint64 open = ((quint64(1) << end) - 1) & ~quint64(0x1F);
    for (qsizetype k = 1; k < m; ++k) {
        const char16_t c = q[k];
        const quint64 places = c == u' '
            ? placesOf(' ') | placesOf('-') | placesOf('_') | placesOf('.') | placesOf('/')
            : placesOf(char(c));
        const quint64 next = places & open;
        if (!next)
            return false;
        // Later units only after this one's first place.
        open &= ~((next & (~next + 1)) * 2 - 1);
    }
    return true;
#else
    return holdsRest(copy, 5, end, q, m);
#endif
}

// The most a window [start, end) with start >= kLeadingPositions can reach, counted unit by unit:
// the first earns its boundary bonus if it has one; a later unit at most 1, + 2 when it occurs in
// the window after a boundary unit, + the longest run it can end and its share of a prefix bonus
// when it occurs right after the previous query unit. Cheap next to the alignment, and enough to
// pass over the many windows that cannot beat one already found.
//
// A run never reaches over a query space (a block of matches in a row may begin with the space
// but not run on past one), so a unit's run is counted from the last query space before it.
template <typename Unit>
double windowCeiling(const Unit *text, qsizetype start, qsizetype end, const Query &query)
{
    const char16_t *q = query.units;
    double ceiling = kMatchBonus + (isBoundaryUnit(char16_t(text[start - 1])) ? kBoundaryBonus : 0.0);
    qsizetype runFrom = 0; // the query unit the longest run ending at k can begin with
    for (qsizetype k = 1; k < query.size; ++k) {
        bool afterBoundary = false;
        bool adjacent = false;
        // The unit before q[k]'s place: the window's first unit is q[0]'s own place.
        for (qsizetype p = start + 1; p < end && !(afterBoundary && adjacent); ++p) {
            if (!unitMatches(char16_t(text[p]), q[k]))
                continue;
            afterBoundary = afterBoundary || isBoundaryUnit(char16_t(text[p - 1]));
            adjacent = adjacent || (q[k] != u' ' && (k == 1 ? p == start + 1 : unitMatches(char16_t(text[p - 1]), q[k - 1])));
        }
        // A query word's prefix bonus needs each of its letters right after the one before.
        ceiling += kMatchBonus + (afterBoundary ? kBoundaryBonus : 0.0)
            + (adjacent ? double(k - runFrom) * kRunStep + (q[k - 1] != u' ' ? kPrefixBonus : 0.0) : 0.0);
        if (q[k] == u' ')
            runFrom = k;
    }
    return ceiling;
}

// The sum of a one-word query placed in a row at `at` (index 3 or later, so no leading bonus and
// no run carried from the text's start), or kNone when the units there are not the query's.
template <typename Unit>
double inRowSum(const Unit *text, qsizetype at, const Query &query)
{
    for (qsizetype k = 0; k < query.size; ++k) {
        if (char16_t(text[at + k]) != query.units[k])
            return kNone;
    }
    // Without a boundary before it the first unit earns no boundary bonus and the word no prefix
    // bonus; the units in the row are not boundaries, so no later one earns a boundary bonus.
    return isBoundaryUnit(char16_t(text[at - 1])) ? query.rowSum
                                                  : query.rowSum - kBoundaryBonus - double(query.size - 1) * kPrefixBonus;
}

// The sum of any query placed in a row at `at` (index 3 or later, the window holding the query's
// length): each query space on the unit after the word before it, which must be a boundary
// unit, so every word after the first starts at a word start and earns its prefix bonus. kNone
// when the units there are not the query's. The alignment reaches at least this (it is one
// placement, scored by the same rules), so where a window's ceiling is no higher it is the
// window's best: typed words with spaces ("write a", "python c") mostly sit so.
template <typename Unit>
double placedInRowSum(const Unit *text, qsizetype at, const Query &query)
{
    const char16_t *q = query.units;
    double sum = 0.0;
    qsizetype runFrom = 0;
    qsizetype wordFrom = 0;
    for (qsizetype k = 0; k < query.size; ++k) {
        const char16_t unit = char16_t(text[at + k]);
        if (!unitMatches(unit, q[k]))
            return kNone;
        const bool afterBoundary = isBoundaryUnit(char16_t(text[at + k - 1]));
        sum += kMatchBonus + (afterBoundary ? kBoundaryBonus : 0.0);
        if (q[k] == u' ') {
            runFrom = k;
            wordFrom = k + 1;
            continue;
        }
        if (k > 0)
            sum += double(k - runFrom) * kRunStep;
        // A word's last letter: the whole word is in a row, from a word start when a boundary
        // unit comes before its first letter.
        const bool wordEnd = k == query.size - 1 || q[k + 1] == u' ';
        if (wordEnd && k > wordFrom && isBoundaryUnit(char16_t(text[at + wordFrom - 1])))
            sum += double(k - wordFrom) * kPrefixBonus;
    }
    return sum;
}

// Whether a query unit after the first occurs right after a boundary unit in the window [at, end).
// Without one, the window's ceiling is the sum of the query in a row after a boundary unit: every
// later unit's share of it is then its match, its run and its share of the prefix bonus.
template <typename Unit>
bool laterUnitAfterBoundary(const Unit *text, qsizetype at, qsizetype end, const Query &query)
{
    for (qsizetype p = at + 1; p < end; ++p) {
        if (!isBoundaryUnit(char16_t(text[p - 1])))
            continue;
        for (qsizetype k = 1; k < query.size; ++k) {
            if (char16_t(text[p]) == query.units[k])
                return true;
        }
    }
    return false;
}

void appendCopy(const unsigned char *text, qsizetype size, qsizetype start, std::vector<unsigned char> &copies)
{
    const size_t at = copies.size();
    copies.resize(at + size_t(kWindowCopyBytes));
    unsigned char *slot = copies.data() + at;
    std::memset(slot, 0, size_t(kWindowCopyBytes));
    slot[3] = start > 0 ? text[start - 1] : 0;
    std::memcpy(slot + 4, text + start, size_t(std::min(kWindowCopyUnits, size - start)));
}

// Calls visit(start) for each start of class c in a word-start index, in ascending order, until
// it returns false.
template <typename Visit>
void forEachIndexedStart(const WordStartIndex &index, int c, Visit &&visit)
{
    const quint64 below = index.classes & ((quint64(1) << c) - 1);
    const auto bucket = qsizetype(__builtin_popcountll(below));
    const auto classes = qsizetype(__builtin_popcountll(index.classes));
    auto endOf = [&](qsizetype b) { return qsizetype(index.data[2 * b]) | (qsizetype(index.data[2 * b + 1]) << 8); };
    const unsigned char *stream = index.data + 2 * classes;
    const unsigned char *p = stream + (bucket > 0 ? endOf(bucket - 1) : 0);
    const unsigned char *end = stream + endOf(bucket);
    qsizetype at = -1;
    while (p < end) {
        qsizetype gap = *p & 0x7F;
        for (int shift = 7; *p++ & 0x80; shift += 7)
            gap |= qsizetype(*p & 0x7F) << shift;
        at += gap;
        if (!visit(at))
            return;
    }
}

template <typename Unit>
double contentSumOf(const Unit *text, qsizetype size, const Query &query, bool leadingOnly, double floor,
                    const WindowStarts *known, std::vector<quint32> *fitting, std::vector<unsigned char> *copies,
                    const WordStartIndex *starts = nullptr)
{
    const qsizetype m = query.size;
    if (m == 0)
        return kNone;
    const qsizetype span = m + kWindowSlack;
    double best = kNone;
    // The window at `start` of the content, read from t[at...] (the content itself, or a copy of
    // the window where `at` stands for `start`). False when no later start can hold a window
    // (or, not collecting, none can beat `best`).
    // holding: the caller has found that the window holds the query's other units in order.
    auto visit = [&](const Unit *t, qsizetype tsize, qsizetype at, qsizetype start, const unsigned char *copy,
                     bool holding = false) {
        const qsizetype end = std::min(tsize, at + span);
        if (end - at < m)
            return false;
        // Windows from index 3 on cannot beat the bound.
        const bool settled = start >= kLeadingPositions && (leadingOnly || best >= query.windowBound);
        if (settled && !fitting)
            return false;
        auto holds = [&] {
            if constexpr (std::is_same_v<Unit, unsigned char>) {
                if (copy && at == 4)
                    return holdsRestInCopy(copy, end, query.units, m);
                // A window inside its content is laid out in place as its copy would be: the
                // same check without a branch per unit of text (a full pass visits hundreds of
                // thousands of windows, nearly all of which do not hold the query). Two units
                // (the second letter, whose windows mostly hold) are found as fast by the walk.
                if (m > 2 && query.fitsStandIns && at >= 4 && at + kWindowCopyUnits <= tsize && end - at <= kWindowCopyUnits)
                    return holdsRestInCopy(t + at - 4, end - at + 4, query.units, m);
            }
            return holdsRest(t, at + 1, end, query.units, m);
        };
        if (!holding && !holds())
            return true;
        if (fitting) {
            fitting->push_back(quint32(start));
            if constexpr (std::is_same_v<Unit, unsigned char>) {
                if (copies) {
                    if (copy)
                        copies->insert(copies->end(), copy, copy + kWindowCopyBytes);
                    else
                        appendCopy(text, size, start, *copies);
                }
            }
        }
        if (settled)
            return true;
        // (Two units are aligned in one short walk, about what the ceiling costs.)
        if (m > 2 && start >= kLeadingPositions) {
            // The query typed in a row from the window's start (one word, or words with spaces
            // on boundary units) is the best placement when nothing in the window can beat it:
            // no ceiling is above it.
            const double row = query.oneWord ? inRowSum(t, at, query) : placedInRowSum(t, at, query);
            if (row >= query.windowBound
                || (query.oneWord && row == query.rowSum && !laterUnitAfterBoundary(t, at, end, query))) {
                best = std::max(best, row);
                return true;
            }
            if (best >= 0.0 || floor > 0.0 || row >= 0.0) {
                const double ceiling = windowCeiling(t, at, end, query);
                if (ceiling <= best || contentScore(ceiling, query.typedSize) <= floor)
                    return true;
                if (row >= ceiling) {
                    best = std::max(best, row);
                    return true;
                }
            }
        }
        best = std::max(best, align(t, at, end, query, true));
        return true;
    };
    if (known) {
        // Copies hold windows of up to kWindowCopyUnits units; leading windows earn bonuses by
        // their index and are read in place.
        const bool fromCopies = std::is_same_v<Unit, unsigned char> && known->copies && span <= kWindowCopyUnits;
        for (qsizetype k = 0; k < known->size; ++k) {
            const qsizetype start = qsizetype(known->data[k]);
            bool more;
            if (fromCopies && start >= kLeadingPositions) {
                const unsigned char *copy = known->copies + k * kWindowCopyBytes;
                more = visit(reinterpret_cast<const Unit *>(copy), 4 + std::min(kWindowCopyUnits, size - start), 4,
                             start, copy);
            } else {
                more = visit(text, size, start, start, nullptr);
            }
            if (!more)
                break;
        }
        return best;
    }
    if (starts && starts->data && hasOwnClass(query.units[0])) {
        const int c = unitClass(query.units[0]);
        if (starts->classes & (quint64(1) << c)) {
            // Nearly every start of a first pass fails the check that the query's other units
            // follow in order: made here, where the window lies inside the content, a start
            // that fails costs a few compares and no call.
            const bool inPlace =
                std::is_same_v<Unit, unsigned char> && m > 2 && query.fitsStandIns && span <= kWindowCopyUnits && fitting;
            forEachIndexedStart(*starts, c, [&](qsizetype start) {
                if constexpr (std::is_same_v<Unit, unsigned char>) {
                    if (inPlace && start >= 4 && start + kWindowCopyUnits <= size) {
                        if (!holdsRestInCopy(text + start - 4, span + 4, query.units, m))
                            return true;
                        return visit(text, size, start, start, nullptr, true);
                    }
                }
                return visit(text, size, start, start, nullptr);
            });
        }
        return best;
    }
    for (qsizetype start = nextWindowStart(text, size, 0, query.units[0]);
         start < size && visit(text, size, start, start, nullptr);
         start = nextWindowStart(text, size, start + 1, query.units[0])) {
    }
    return best;
}

// The largest sum of a placement whose first match earns firstBonus and leaves run firstRun:
// each later match either follows the previous one (its run bonus, and a boundary bonus when
// the previous query unit stands for a boundary) or starts a new word. A query word earns its
// prefix bonus only along a path that places all its letters in a row, which is what keeps
// the bound within reach: a window that holds the typed word from a word start settles its
// content.
double boundOf(const char16_t *q, qsizetype m, double firstBonus, qsizetype firstRun)
{
    if (m == 0)
        return 0.0;
    // best[r][w]: the largest sum so far with the last match ending a run of r; w: the current
    // query word's letters so far all in a row from its first (assumed at a word start).
    using Row = std::vector<std::array<double, 2>>;
    Row best(size_t(m + 2), {kNone, kNone}), next(size_t(m + 2), {kNone, kNone});
    qsizetype wordFrom = 0;
    auto prefixAt = [&](qsizetype j) {
        const bool wordEnd = j == m - 1 || q[j + 1] == u' ';
        return wordEnd ? double(j - wordFrom) * kPrefixBonus : 0.0;
    };
    best[size_t(firstRun)][1] = firstBonus + (q[0] == u' ' ? 0.0 : prefixAt(0));
    for (qsizetype j = 1; j < m; ++j) {
        for (auto &cell : next)
            cell = {kNone, kNone};
        double top = kNone;
        for (const auto &cell : best)
            top = std::max({top, cell[0], cell[1]});
        if (q[j] == u' ') {
            next[0][1] = top + kMatchBonus + kBoundaryBonus;
            std::swap(best, next);
            continue;
        }
        const bool wordFirst = q[j - 1] == u' ';
        if (wordFirst)
            wordFrom = j;
        const double boundary = queryUnitIsBoundary(q[j - 1]) ? kBoundaryBonus : 0.0;
        const double prefix = prefixAt(j);
        for (qsizetype r = 0; r <= j; ++r) {
            for (int w = 0; w < 2; ++w) {
                const double sum = best[size_t(r)][size_t(w)];
                if (sum < 0.0)
                    continue;
                // Right after the previous match: a word's first letter after a query space is at
                // a word start.
                const int inRow = wordFirst ? 1 : w;
                const double adjacent = sum + kMatchBonus + double(r + 1) * kRunStep + boundary + (inRow ? prefix : 0.0);
                next[size_t(r + 1)][size_t(inRow)] = std::max(next[size_t(r + 1)][size_t(inRow)], adjacent);
            }
        }
        // Apart, at a word start: only a word's first letter keeps its word in a row.
        const int inRow = wordFirst ? 1 : 0;
        next[0][size_t(inRow)] = std::max(next[0][size_t(inRow)], top + kMatchBonus + kBoundaryBonus + (inRow ? prefix : 0.0));
        std::swap(best, next);
    }
    double top = kNone;
    for (const auto &cell : best)
        top = std::max({top, cell[0], cell[1]});
    return top;
}

} // namespace

bool isWordUnit(char16_t c)
{
    return c < 256 ? kNarrowWordUnits[c] : QChar(c).isLetterOrNumber();
}

template <typename Unit>
UnitMasks unitMasksOf(const Unit *text, qsizetype size)
{
    UnitMasks masks;
    for (qsizetype i = 0; i < size; ++i) {
        const quint64 bit = unitBit(char16_t(text[i]));
        masks.held |= bit;
        if (startsWord(text, i)) {
            masks.wordStarts |= bit;
            if (i >= kLeadingPositions) {
                masks.laterWordStarts |= bit;
                if (atWordStart(text, i))
                    masks.laterBoundaryStarts |= bit;
            }
        }
    }
    return masks;
}

UnitMasks unitMasks(const unsigned char *text, qsizetype size)
{
    // Narrow texts hold no unspaced script: a word starts where a non-word unit precedes.
    static const auto kBits = [] {
        std::array<quint64, 256> bits{};
        for (int c = 0; c < 256; ++c)
            bits[size_t(c)] = unitBit(char16_t(c));
        return bits;
    }();
    UnitMasks masks;
    bool afterWord = false;
    bool afterBoundary = true;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        const quint64 bit = kBits[c];
        masks.held |= bit;
        masks.wordStarts |= afterWord ? 0 : bit;
        if (i >= kLeadingPositions) {
            masks.laterWordStarts |= afterWord ? 0 : bit;
            masks.laterBoundaryStarts |= afterBoundary ? bit : 0;
        }
        afterWord = kNarrowWordUnits[c];
        afterBoundary = isBoundaryUnit(c);
    }
    return masks;
}

UnitMasks unitMasks(const char16_t *text, qsizetype size)
{
    return unitMasksOf(text, size);
}

double singleUnitContentSum(const unsigned char *lead, qsizetype size, const UnitMasks &masks, char16_t c)
{
    const quint64 bit = unitBit(c);
    double best = (masks.laterBoundaryStarts & bit) ? kMatchBonus + kBoundaryBonus
        : (masks.laterWordStarts & bit)             ? kMatchBonus
                                                    : kNone;
    for (qsizetype s = 0; s < std::min(size, qsizetype(kLeadingPositions)); ++s) {
        if (lead[s] == c && startsWord(lead, s))
            best = std::max(best, kMatchBonus + positionBonus(lead, s) + (s == 0 ? kRunStep : 0.0));
    }
    return best;
}

Query::Query(const char16_t *lowered, qsizetype loweredSize, qsizetype typed)
    : units(lowered), size(loweredSize), typedSize(typed)
{
    for (qsizetype k = 0; k < loweredSize; ++k) {
        if (lowered[k] != u' ')
            needed |= unitBit(lowered[k]);
        if (lowered[k] > 0xFF || lowered[k] == kWideWordStandIn || lowered[k] == kWideOtherStandIn)
            fitsStandIns = false;
    }
    if (loweredSize > 0 && lowered[0] != u' ')
        firstStart = unitBit(lowered[0]);
    windowBound = boundOf(lowered, loweredSize, kMatchBonus + kBoundaryBonus, 0);
    // From index 0 (one more in the first run) plus every leading bonus there is.
    double leading = 0.0;
    for (int i = 0; i < kLeadingPositions; ++i)
        leading += double(kLeadingPositions - i) * kLeadingStep;
    anyBound = std::max(windowBound, boundOf(lowered, loweredSize, kMatchBonus + kRunStep + kBoundaryBonus, 1)) + leading;
    oneWord = loweredSize > 2 && std::none_of(lowered, lowered + loweredSize, queryUnitIsBoundary);
    if (oneWord) {
        rowSum = kMatchBonus + kBoundaryBonus + double(loweredSize - 1) * kPrefixBonus;
        for (qsizetype k = 1; k < loweredSize; ++k)
            rowSum += kMatchBonus + double(k) * kRunStep;
    }
}

namespace {

// A title whose first units cannot begin a placement has every placement start at index 3 or
// later, where none beats windowBound; a one-word query in a row after a boundary unit reaches
// it when rowSum is that bound, so the title's best sum is known without aligning it.
template <typename Unit>
double titleSumOf(const Unit *text, qsizetype size, const Query &query)
{
    const qsizetype m = query.size;
    if (query.oneWord && query.rowSum >= query.windowBound && size >= kLeadingPositions + m) {
        const char16_t first = query.units[0];
        bool leadFree = true;
        for (qsizetype i = 0; i < kLeadingPositions; ++i)
            leadFree = leadFree && char16_t(text[i]) != first;
        if (leadFree) {
            for (qsizetype at = kLeadingPositions; at + m <= size; ++at) {
                if (char16_t(text[at]) == first && inRowSum(text, at, query) == query.rowSum)
                    return query.rowSum;
            }
        }
    }
    return align(text, 0, size, query, false);
}

} // namespace

double titleSum(const unsigned char *text, qsizetype size, const Query &query)
{
    return titleSumOf(text, size, query);
}

double titleSum(const char16_t *text, qsizetype size, const Query &query)
{
    return titleSumOf(text, size, query);
}

double contentSum(const unsigned char *text, qsizetype size, const Query &query, bool leadingOnly)
{
    return contentSumOf(text, size, query, leadingOnly, 0.0, nullptr, nullptr, nullptr);
}

double contentSum(const char16_t *text, qsizetype size, const Query &query, bool leadingOnly)
{
    return contentSumOf(text, size, query, leadingOnly, 0.0, nullptr, nullptr, nullptr);
}

double contentSum(const unsigned char *text, qsizetype size, const Query &query, bool leadingOnly, double floor,
                  const WindowStarts *known, std::vector<quint32> &fitting, std::vector<unsigned char> *copies,
                  const WordStartIndex *starts)
{
    return contentSumOf(text, size, query, leadingOnly, floor, known, &fitting, copies, starts);
}

bool appendWordStartIndex(const unsigned char *text, qsizetype size, std::vector<unsigned char> &out,
                          quint64 &classes)
{
    // Counting sort of the starts by class, in scratch kept between texts.
    thread_local std::vector<quint32> sorted;
    std::array<qsizetype, 37> from{};
    classes = 0;
    bool afterWord = false;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        if (!afterWord && hasOwnClass(c)) {
            ++from[size_t(unitClass(c)) + 1];
            classes |= unitBit(c);
        }
        afterWord = kNarrowWordUnits[c];
    }
    if (!classes)
        return false;
    for (size_t k = 1; k < from.size(); ++k)
        from[k] += from[k - 1];
    sorted.resize(size_t(from.back()));
    afterWord = false;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        if (!afterWord && hasOwnClass(c))
            sorted[size_t(from[size_t(unitClass(c))]++)] = quint32(i);
        afterWord = kNarrowWordUnits[c];
    }
    // from[k] is now where class k's starts end.
    const size_t at = out.size();
    const auto count = size_t(__builtin_popcountll(classes));
    out.resize(at + 2 * count);
    size_t bucket = 0;
    qsizetype begin = 0;
    for (int k = 0; k < 36; ++k) {
        if (!(classes & (quint64(1) << k)))
            continue;
        qsizetype previous = -1;
        for (qsizetype j = begin; j < from[size_t(k)]; ++j) {
            auto gap = quint64(qsizetype(sorted[size_t(j)]) - previous);
            previous = qsizetype(sorted[size_t(j)]);
            while (gap >= 0x80) {
                out.push_back((unsigned char)(0x80 | (gap & 0x7F)));
                gap >>= 7;
            }
            out.push_back((unsigned char)gap);
        }
        begin = from[size_t(k)];
        const size_t end = out.size() - at - 2 * count;
        if (end > 0xFFFF) {
            out.resize(at);
            return false;
        }
        out[at + 2 * bucket] = (unsigned char)(end & 0xFF);
        out[at + 2 * bucket + 1] = (unsigned char)(end >> 8);
        ++bucket;
    }
    return true;
}

double contentSum(const char16_t *text, qsizetype size, const Query &query, bool leadingOnly, double floor,
                  const WindowStarts *known, std::vector<quint32> &fitting)
{
    return contentSumOf(text, size, query, leadingOnly, floor, known, &fitting, nullptr);
}

void appendWindowCopies(const unsigned char *text, qsizetype size, const quint32 *starts, qsizetype count,
                        std::vector<unsigned char> &copies)
{
    for (qsizetype k = 0; k < count; ++k)
        appendCopy(text, size, qsizetype(starts[k]), copies);
}

} // namespace corvane::fuzzy
