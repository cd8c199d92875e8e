#pragma once

#include <QtGlobal>

#include <vector>

namespace corvane {

// One ranked item: its score and its index in the list being ranked.
struct ScoredIndex {
    double score;
    quint32 index;
};

// Sorts by score, highest first; equal scores in no particular order. A radix sort on the
// scores' bit patterns: linear in the number of items, which matters when a one-letter query
// keeps a whole library of 100 000 prompts. NaN scores land at either end.
void sortByScoreDescending(std::vector<ScoredIndex> &items);

} // namespace corvane
