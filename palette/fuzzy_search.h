#pragma once

#include <QChar>
#include <QString>

namespace corvane {

// Fuzzy matching and scoring of a typed query against a text (a title, a folder name, a
// prompt's content). Stateless; any thread. The rules are in palette/fuzzy_align.h; in short:
// - the query's units must occur in the text in order; a space in the query stands for any
//   word-boundary unit (space, "-", "_", ".", "/"), so "a b" finds "a-b" but not "ab", and ends
//   a run of adjacent letters, so each word of the query is scored on its own;
// - of all the ways to place the query, the one with the best bonuses counts (word starts,
//   runs of adjacent letters, the first three positions);
// - a title's score is damped by 1 % of its surplus length;
// - a content is scored by its best window instead: the query placed from a word start within
//   its length plus a few units, not damped by the content's length, and weighed a little
//   below a title.
// Characters are UTF-16 code units; case is folded by locale-independent Unicode lower-casing
// of the whole string (QString::toLower), which may change the length. Lengths used for
// damping and division are code-unit counts before lower-casing.
class FuzzySearch {
public:
    FuzzySearch() = delete;

    // True when the query can be placed in the text. An empty query matches everything.
    static bool matches(const QString &query, const QString &text);

    // 1.0 for an empty query, 0.0 when it does not match; otherwise the best placement's bonus
    // sum divided by the query's length and damped by 1 % of the text's surplus length.
    static double score(const QString &query, const QString &text);

    // 1.0 for an empty query, 0.0 when no window of the content matches; otherwise the best
    // window's bonus sum divided by the query's length, times the content weight.
    static double contentScore(const QString &query, const QString &content);

private:
    static bool isWordBoundary(QChar c);
};

} // namespace corvane
