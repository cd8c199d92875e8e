#pragma once

#include <QChar>
#include <QString>

namespace corvane {

// Fuzzy subsequence matching and scoring of a typed query against a text (a title, a content,
// a folder name). Stateless; any thread.
//
// Limits, on purpose:
// - The walk is greedy: each query character takes the first equal text character after the
//   previous match. No better alignment is searched for, so "ab" against "a_xab" scores the
//   scattered match, not the adjacent one.
// - Characters are UTF-16 code units; a character outside the BMP is two units that must both
//   match in order. Lengths used for damping are code-unit counts before lower-casing.
// - Case is folded by locale-independent Unicode lower-casing of the whole string
//   (QString::toLower), which may change the length; the walk runs on the lower-cased forms.
// - The query is not split into words: its spaces must be matched like any other character.
// - Only space, "-", "_", "." and "/" start a word; no camel-case or tab boundaries.
class FuzzySearch {
public:
    FuzzySearch() = delete;

    // True when the lower-cased query is a subsequence of the lower-cased text. An empty
    // query matches everything.
    static bool matches(const QString &query, const QString &text);

    // 1.0 for an empty query, 0.0 when it does not match; otherwise the walk's bonus sum
    // divided by the query's length and damped by 1 % of the text's surplus length.
    static double score(const QString &query, const QString &text);

private:
    static bool isWordBoundary(QChar c);
};

} // namespace corvane
