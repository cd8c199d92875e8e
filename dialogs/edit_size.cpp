/*
 * Grades how far a saved text strayed from an enhanced one by comparing lower-cased word lists.
 * The shared leading and trailing words are trimmed off, and an early-exit edit-distance check on
 * the remaining middles decides between "light" and "heavy".
 */
#include "dialogs/edit_size.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace corvane {

namespace edit_size_detail {

// Stops as soon as a whole row of the distance table is over budget: the distance can only
// grow from there, and long texts would otherwise cost the full quadratic table.
bool withinEdits(const QStringList &a, const QStringList &b, qsizetype budget)
{
    // Each insert or delete changes the length by one, so a length gap larger than the budget
    // already exceeds it.
    if (std::abs(a.size() - b.size()) > budget)
        return false;
    std::vector<qsizetype> previous(b.size() + 1);
    std::vector<qsizetype> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        row[0] = i;
        qsizetype smallest = row[0];
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, substitute});
            smallest = std::min(smallest, row[j]);
        }
        if (smallest > budget)
            return false;
        std::swap(previous, row);
    }
    // After the final swap, `previous` holds the last row. When `a` is empty no row runs and this
    // compares b.size() with the budget.
    return previous[b.size()] <= budget;
}

} // namespace edit_size_detail

QStringList editWords(const QString &text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // SkipEmptyParts drops the empty pieces left by leading or trailing whitespace, so an
    // all-blank text yields an empty list.
    return text.toLower().split(whitespace, Qt::SkipEmptyParts);
}

bool sameWords(const QString &a, const QString &b)
{
    return editWords(a) == editWords(b);
}

QString classifyEditSize(const QString &before, const QString &after)
{
    const QStringList a = editWords(before);
    const QStringList b = editWords(after);
    qsizetype prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The suffix is bounded by what the prefix left, so no word is counted twice. For example, "a
    // b a" against "a a" gives prefix 1 and suffix 1, leaving the middles [b] and [].
    while (suffix < a.size() - prefix && suffix < b.size() - prefix
           && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const QStringList middleA = a.mid(prefix, a.size() - prefix - suffix);
    const QStringList middleB = b.mid(prefix, b.size() - prefix - suffix);
    if (middleA.isEmpty() && middleB.isEmpty())
        return QStringLiteral("none");
    // The budget comes from the full word counts, not the middles. With 12 and 10 words it is
    // 24/10 = 2 edits. Texts under five words get a budget of 0, so any change to them is heavy.
    const qsizetype budget = (std::max(a.size(), b.size()) * 2) / 10;
    return edit_size_detail::withinEdits(middleA, middleB, budget) ? QStringLiteral("light") : QStringLiteral("heavy");
}

} // namespace corvane
