/*
 * Builds and compares RankedPrompts views. The order is moved into a shared immutable vector so
 * that copies share it, a plain list gets the identity order, and toList and equality read the
 * prompts through the view's iterators.
 */
#include "palette/ranked_prompts.h"

#include <algorithm>
#include <numeric>

namespace corvane {

RankedPrompts::RankedPrompts(QList<Prompt> source, std::vector<quint32> order)
    : m_source(std::move(source)), m_order(std::make_shared<const std::vector<quint32>>(std::move(order)))
{
}

RankedPrompts::RankedPrompts(const QList<Prompt> &prompts)
{
    std::vector<quint32> order(size_t(prompts.size()));
    // Indexes 0, 1, 2, … so each prompt keeps its place.
    std::iota(order.begin(), order.end(), quint32(0));
    *this = RankedPrompts(prompts, std::move(order));
}

QList<Prompt> RankedPrompts::toList() const
{
    return QList<Prompt>(begin(), end());
}

bool operator==(const RankedPrompts &a, const RankedPrompts &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const RankedPrompts &a, const QList<Prompt> &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace corvane
