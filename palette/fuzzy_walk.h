#pragma once

// The greedy subsequence walk shared by FuzzySearch and the prompt index. Internal to the
// palette library: callers outside it use FuzzySearch.

#include <QtGlobal>

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::fuzzy {

// Bonus weights of one matched character.
inline constexpr double kMatchBonus = 1.0;
// An adjacent match earns (run + 1) × kRunStep on top of kMatchBonus.
inline constexpr double kRunStep = 0.5;
// A match at the start of the text or right after a word boundary.
inline constexpr double kBoundaryBonus = 2.0;
// A match at index i < kLeadingPositions earns (kLeadingPositions − i) × kLeadingStep.
inline constexpr int kLeadingPositions = 3;
inline constexpr double kLeadingStep = 0.5;
// Each code unit the text is longer than the query damps the score by this fraction.
inline constexpr double kLengthDamping = 0.01;

// Space, "-", "_", ".", "/" and nothing else (no tab, no case transition).
constexpr bool isBoundaryUnit(char16_t c)
{
    return c == u' ' || c == u'-' || c == u'_' || c == u'.' || c == u'/';
}

// First index >= from where text[index] == c, or size. Narrow texts hold code units up to
// 0xFF only, so a wider query unit never occurs in them.
inline qsizetype nextOccurrence(const unsigned char *text, qsizetype size, qsizetype from, char16_t c)
{
    if (c > 0xFF || from >= size)
        return size;
    const void *hit = std::memchr(text + from, int(c), size_t(size - from));
    return hit ? static_cast<const unsigned char *>(hit) - text : size;
}

inline qsizetype nextOccurrence(const char16_t *text, qsizetype size, qsizetype from, char16_t c)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(short(c));
    for (; i + 8 <= size; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(block, needle));
        if (mask)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < size; ++i) {
        if (text[i] == c)
            return i;
    }
    return size;
}

// Where a walk stands after its last matched query unit: that match's index, the length of
// the run of adjacent matches it ends, and the bonuses so far. A fresh walk starts before the
// text.
struct WalkState {
    qsizetype prev = -1;
    qsizetype run = 0;
    double sum = 0.0;
};

// Walks the lower-cased text from where the state stands, each query unit taking the first
// equal text unit after the previous match, and adds up the bonuses. Returns false when the
// query units do not all occur in order. Walking a query in two pieces gives the same state as
// walking it whole, which lets a query that grows by a few letters continue an earlier walk.
// The bonuses are multiples of 0.5, so the sum is exact whatever the order of additions.
template <typename Unit>
inline bool walkFrom(const Unit *text, qsizetype textSize, const char16_t *query, qsizetype querySize,
                     WalkState &state)
{
    double total = state.sum;
    qsizetype run = state.run;
    qsizetype prev = state.prev;
    qsizetype i = prev + 1;
    for (qsizetype j = 0; j < querySize; ++j) {
        i = nextOccurrence(text, textSize, i, query[j]);
        if (i == textSize)
            return false;
        const bool adjacent = i == prev + 1;
        double bonus = adjacent ? double(run + 1) * kRunStep + kMatchBonus : kMatchBonus;
        if (i == 0 || isBoundaryUnit(char16_t(text[i - 1])))
            bonus += kBoundaryBonus;
        run = adjacent ? run + 1 : 0;
        prev = i;
        if (i < kLeadingPositions)
            bonus += double(kLeadingPositions - i) * kLeadingStep;
        total += bonus;
        ++i;
    }
    state = {prev, run, total};
    return true;
}

template <typename Unit>
inline bool walk(const Unit *text, qsizetype textSize, const char16_t *query, qsizetype querySize, double &sum)
{
    WalkState state;
    if (!walkFrom(text, textSize, query, querySize, state))
        return false;
    sum = state.sum;
    return true;
}

// The divisor that damps a text of originalTextSize units matched by a query of
// originalQuerySize units (both counted before lower-casing).
inline double damping(qsizetype originalTextSize, qsizetype originalQuerySize)
{
    return double(originalTextSize - originalQuerySize) * kLengthDamping + 1.0;
}

inline double finalScore(double sum, qsizetype originalQuerySize, double damping)
{
    return sum / double(originalQuerySize) / damping;
}

// The largest sum any walk of querySize units can reach: every match adjacent to the one
// before and after a boundary, the k-th match (from 0) at index k at the earliest. Dividing it
// like a real sum gives an upper bound of the score, because IEEE division by the same positive
// divisor is monotonic.
inline double maximumSum(qsizetype querySize)
{
    double total = 0.0;
    for (qsizetype k = 0; k < querySize; ++k) {
        total += double(k + 1) * kRunStep + kMatchBonus + kBoundaryBonus;
        if (k < kLeadingPositions)
            total += double(kLeadingPositions - k) * kLeadingStep;
    }
    return total;
}

} // namespace corvane::fuzzy
