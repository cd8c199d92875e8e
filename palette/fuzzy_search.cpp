/*
 * Lower-cases query and text, wraps their UTF-16 units in a fuzzy::Query, and hands them to the
 * wide-unit alignment of fuzzy_align.h; a negative sum means no match.
 */
#include "palette/fuzzy_search.h"

#include "palette/fuzzy_align.h"

namespace corvane {

namespace {

const char16_t *unitsOf(const QString &text)
{
    // QString stores UTF-16 code units, so this view selects the char16_t overloads of titleSum
    // and contentSum.
    return reinterpret_cast<const char16_t *>(text.constData());
}

} // namespace

bool FuzzySearch::matches(const QString &query, const QString &text)
{
    if (query.isEmpty())
        return true;
    const QString q = query.toLower();
    const QString t = text.toLower();
    // The third argument is the length before lower-casing, which may differ from q.size().
    return fuzzy::titleSum(unitsOf(t), t.size(), fuzzy::Query(unitsOf(q), q.size(), query.size())) >= 0.0;
}

double FuzzySearch::score(const QString &query, const QString &text)
{
    if (query.isEmpty())
        return 1.0;
    const QString q = query.toLower();
    const QString t = text.toLower();
    const double sum = fuzzy::titleSum(unitsOf(t), t.size(), fuzzy::Query(unitsOf(q), q.size(), query.size()));
    // Damping uses both strings' lengths as given, not their lower-cased lengths.
    return sum < 0.0 ? 0.0 : fuzzy::titleScore(sum, query.size(), text.size());
}

double FuzzySearch::contentScore(const QString &query, const QString &content)
{
    if (query.isEmpty())
        return 1.0;
    const QString q = query.toLower();
    const QString t = content.toLower();
    const double sum = fuzzy::contentSum(unitsOf(t), t.size(), fuzzy::Query(unitsOf(q), q.size(), query.size()));
    return sum < 0.0 ? 0.0 : fuzzy::contentScore(sum, query.size());
}

bool FuzzySearch::isWordBoundary(QChar c)
{
    return fuzzy::isBoundaryUnit(c.unicode());
}

} // namespace corvane
