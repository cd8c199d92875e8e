#include "palette/frecency.h"

#include "palette/score_sort.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace corvane {

namespace {

constexpr qint64 kMicrosPerHour = 3'600'000'000;
constexpr double kHoursPerHalving = 24.0;
// Four years of hourly steps; older or future last uses are computed afresh.
constexpr qint64 kMemoisedHours = 4 * 366 * 24;

double decayAfresh(qint64 hours)
{
    return std::pow(0.5, double(hours) / kHoursPerHalving);
}

// Filled as hours are asked for: zero (static storage, whose pages stay untouched and take no
// memory until written) means not computed yet. Prompts' last uses cluster in a few recent
// weeks, so a filled table (280 KB) would mostly hold hours nobody asks for. A decay that is
// itself zero (after about three years) is computed afresh each time, which the ranker's own
// per-prompt cache makes rare.
std::atomic<double> memo[kMemoisedHours];

} // namespace

double Frecency::decay(qint64 hours)
{
    if (hours < 0 || hours >= kMemoisedHours)
        return decayAfresh(hours);
    std::atomic<double> &slot = memo[size_t(hours)];
    double value = slot.load(std::memory_order_relaxed);
    if (value == 0.0) {
        value = decayAfresh(hours);
        slot.store(value, std::memory_order_relaxed);
    }
    return value;
}

double Frecency::fromMillis(qint64 lastUsedMs, qint64 usageCount, qint64 nowMs)
{
    // A last use ahead of the clock (a clock that was wrong then, or is now) counts as a use now:
    // the weight doubling for every day ahead would reach infinity under three years ahead, and
    // such a prompt would top every list whatever was typed.
    const qint64 hours = std::max<qint64>(0, (nowMs - lastUsedMs) * 1000 / kMicrosPerHour);
    return double(usageCount + 1) * decay(hours);
}

double Frecency::calculate(const Prompt &prompt, const QDateTime &now)
{
    return fromMillis(prompt.lastUsedAt().toMSecsSinceEpoch(), prompt.usageCount(), now.toMSecsSinceEpoch());
}

QList<Prompt> Frecency::sort(const QList<Prompt> &prompts)
{
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<ScoredIndex> scored(prompts.size());
    for (qsizetype i = 0; i < prompts.size(); ++i)
        scored[i] = {calculate(prompts[i], now), quint32(i)};
    sortByScoreDescending(scored);
    QList<Prompt> sorted;
    sorted.reserve(prompts.size());
    for (const ScoredIndex &item : scored)
        sorted.append(prompts[item.index]);
    return sorted;
}

} // namespace corvane
