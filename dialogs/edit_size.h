#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// How much a user changed an enhanced text before saving it: "none", "light" or "heavy".
// Words are compared lower-cased, split on runs of whitespace; the common leading and trailing
// words are set aside, and what remains is "light" when its word-level edit distance is within
// a fifth (rounded down) of the longer text's word count. Pure; any thread.
QString classifyEditSize(const QString &before, const QString &after);

// The two texts hold the same words in the same order, ignoring case and spacing.
bool sameWords(const QString &a, const QString &b);

// The lower-cased words of a text, as the two functions above compare them.
QStringList editWords(const QString &text);

namespace edit_size_detail {

// Whether the word-level edit distance (insert, delete, substitute) between the two word lists is
// at most `budget`; gives up early once every path is over it.
bool withinEdits(const QStringList &a, const QStringList &b, qsizetype budget);

} // namespace edit_size_detail

} // namespace corvane
