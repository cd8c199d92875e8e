#include "palette/fuzzy_search.h"

#include "palette/fuzzy_walk.h"

namespace corvane {

namespace {

bool walkLowered(const QString &query, const QString &text, double &sum)
{
    const QString q = query.toLower();
    const QString t = text.toLower();
    return fuzzy::walk(reinterpret_cast<const char16_t *>(t.constData()), t.size(),
                       reinterpret_cast<const char16_t *>(q.constData()), q.size(), sum);
}

} // namespace

bool FuzzySearch::matches(const QString &query, const QString &text)
{
    if (query.isEmpty())
        return true;
    double sum = 0.0;
    return walkLowered(query, text, sum);
}

double FuzzySearch::score(const QString &query, const QString &text)
{
    if (query.isEmpty())
        return 1.0;
    double sum = 0.0;
    if (!walkLowered(query, text, sum))
        return 0.0;
    return fuzzy::finalScore(sum, query.size(), fuzzy::damping(text.size(), query.size()));
}

bool FuzzySearch::isWordBoundary(QChar c)
{
    return fuzzy::isBoundaryUnit(c.unicode());
}

} // namespace corvane
