#include "palette/score_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

namespace corvane {

namespace {

constexpr std::uint64_t kSignBit = std::uint64_t(1) << 63;
// Below this many items a comparison sort is cheaper than eight histograms.
constexpr std::size_t kRadixThreshold = 512;

struct Keyed {
    std::uint64_t key;
    quint32 index;
};

// Ascending keys mean descending scores: the usual order-preserving map of IEEE doubles onto
// unsigned integers, then inverted.
std::uint64_t descendingKey(double score)
{
    const auto bits = std::bit_cast<std::uint64_t>(score);
    const std::uint64_t ascending = (bits & kSignBit) ? ~bits : (bits | kSignBit);
    return ~ascending;
}

double scoreOf(std::uint64_t key)
{
    const std::uint64_t ascending = ~key;
    const std::uint64_t bits = (ascending & kSignBit) ? (ascending & ~kSignBit) : ~ascending;
    return std::bit_cast<double>(bits);
}

} // namespace

void sortByScoreDescending(std::vector<ScoredIndex> &items)
{
    const std::size_t n = items.size();
    if (n < kRadixThreshold) {
        std::sort(items.begin(), items.end(),
                  [](const ScoredIndex &a, const ScoredIndex &b) { return descendingKey(a.score) < descendingKey(b.score); });
        return;
    }

    // Kept between calls: fresh megabytes per keystroke cost page faults on every touch.
    thread_local std::vector<Keyed> from, to;
    from.resize(n);
    to.resize(n);
    std::array<std::array<quint32, 256>, 8> counts{};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = descendingKey(items[i].score);
        from[i] = {key, items[i].index};
        for (int byte = 0; byte < 8; ++byte)
            ++counts[byte][(key >> (8 * byte)) & 0xFF];
    }
    for (int byte = 0; byte < 8; ++byte) {
        auto &count = counts[byte];
        // A byte that is the same in every key (the exponent of scores of one magnitude) needs
        // no pass.
        if (std::find(count.begin(), count.end(), quint32(n)) != count.end())
            continue;
        quint32 offset = 0;
        for (quint32 &c : count)
            offset += std::exchange(c, offset);
        const int shift = 8 * byte;
        for (std::size_t i = 0; i < n; ++i)
            to[count[(from[i].key >> shift) & 0xFF]++] = from[i];
        from.swap(to);
    }
    for (std::size_t i = 0; i < n; ++i)
        items[i] = {scoreOf(from[i].key), from[i].index};
}

} // namespace corvane
