/*
 * Holds the widget-free helpers for the model screens: size and progress formatting, fixed
 * messages for each failure category, and the ordering of catalogue entries by platform and
 * benchmark score. None of them keeps state, so each result depends only on its arguments.
 * recommended() expects the list that platformVisibleEntries() returns, best score first.
 */
#include "models/model_screen_logic.h"

#include <algorithm>
#include <cmath>

namespace corvane::model_screens {

namespace {
// Binary units: 1 GB here is 1073741824 bytes and 1 MB is 1048576 bytes.
constexpr qint64 gib = qint64(1) << 30;
constexpr qint64 mib = qint64(1) << 20;
} // namespace

// GB is tested first and KB next, so MB covers [2^20, 2^30). For example, 1610612736 bytes gives
// "1.50 GB", 1572864 gives "1.5 MB" and 2048 gives "2 KB".
QString formatProgressSize(qint64 bytes)
{
    if (bytes >= gib)
        return QString::number(double(bytes) / double(gib), 'f', 2) + QStringLiteral(" GB");
    if (bytes < mib)
        return QString::number(double(bytes) / 1024.0, 'f', 0) + QStringLiteral(" KB");
    return QString::number(double(bytes) / double(mib), 'f', 1) + QStringLiteral(" MB");
}

// Sizes are rounded, not floored. For example, 524288000 bytes gives "500 MB", 1073741824 gives
// 1024 MB and so "1.0 GB", and 300000 bytes gives "0 MB".
QString formatEntrySize(qint64 bytes)
{
    const double mb = double(bytes) / double(mib);
    if (mb >= 1024)
        return QString::number(mb / 1024.0, 'f', 1) + QStringLiteral(" GB");
    return QString::number(mb, 'f', 0) + QStringLiteral(" MB");
}

int progressPercent(qint64 received, qint64 total)
{
    // A zero or negative total gives 0, so there is never a division by zero.
    if (total <= 0)
        return 0;
    // The clamp keeps values where received exceeds total, or is negative, inside 0..100. lround
    // rounds halves away from zero, so 1/3 gives 33 and 2/3 gives 67.
    const double percent = std::clamp(double(received) / double(total) * 100.0, 0.0, 100.0);
    return int(std::lround(percent));
}

QString progressLabel(qint64 received, qint64 total, bool verifying)
{
    if (verifying)
        return QStringLiteral("Verifying...");
    return QStringLiteral("Downloading %1%").arg(progressPercent(received, total));
}

QString qualityChip(QualityLabel label)
{
    switch (label) {
    case QualityLabel::basic:
        return QStringLiteral("Basic");
    case QualityLabel::balanced:
        return QStringLiteral("Balanced");
    case QualityLabel::premium:
        return QStringLiteral("Premium");
    }
    // Reached only for a value outside the enum; it gives an empty chip.
    return {};
}

QString needsRamText(int gb)
{
    return QStringLiteral("Needs %1 GB RAM").arg(gb);
}

QString downloadFailureMessage(FailureCategory category)
{
    switch (category) {
    case FailureCategory::network:
        return QStringLiteral("The download couldn't complete because of a connection problem. Try again.");
    case FailureCategory::integrity:
        return QStringLiteral("The downloaded file didn't match what we expected. Try the download again.");
    case FailureCategory::disk:
        return QStringLiteral(
            "There isn't enough free disk space to download this model. Free up some space and try again.");
    case FailureCategory::cancelled:
        return QStringLiteral("Download cancelled.");
    case FailureCategory::unknown:
        // Unknown, and any value outside the enum, falls through to the generic text below.
        break;
    }
    return QStringLiteral("Something went wrong with the download. Please try again.");
}

QString repickBannerMessage(FailureCategory category)
{
    switch (category) {
    case FailureCategory::network:
        return QStringLiteral("Connection problem. Try again.");
    case FailureCategory::integrity:
        return QStringLiteral("The downloaded file didn't match what we expected. Try again.");
    case FailureCategory::disk:
        return QStringLiteral("Not enough disk space. Free some up and try again.");
    case FailureCategory::cancelled:
        return QStringLiteral("Re-pick cancelled. Your previous model is still active.");
    case FailureCategory::unknown:
        break;
    }
    return QStringLiteral("Something went wrong. Your previous model is still active.");
}

std::vector<ModelCatalogEntry> platformVisibleEntries(const ModelCatalog &catalog, Platform platform)
{
    // Holds pairs of score and catalogue index, so the sort moves only small pairs and the entries
    // are copied once, in their final order.
    std::vector<std::pair<double, std::size_t>> order;
    const auto &entries = catalog.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].supports(platform))
            order.emplace_back(entries[i].benchmarkScore, i);
    }
    // Catalogue position breaks ties, so equal scores keep their order.
    std::sort(order.begin(), order.end(),
              [](const auto &a, const auto &b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    std::vector<ModelCatalogEntry> visible;
    for (const auto &[score, index] : order)
        visible.push_back(entries[index]);
    return visible;
}

std::optional<ModelCatalogEntry> recommended(const std::vector<ModelCatalogEntry> &visible,
                                             const DefaultHardwareChecker &checker)
{
    // Because `visible` is sorted best score first, the first entry that fits is the best-scoring
    // one that fits.
    for (const auto &entry : visible) {
        if (checker.fits(entry))
            return entry;
    }
    return std::nullopt;
}

QString smallestModelText(const std::vector<ModelCatalogEntry> &entries, int machineGb)
{
    if (entries.empty())
        return {};
    // Uses the smallest minRamGb, not the first entry's. For example, needs of 8, 4 and 16 on a 2
    // GB machine give "needs at least 4 GB RAM. Your machine has 2 GB."
    int smallest = entries.front().minRamGb;
    for (const auto &entry : entries)
        smallest = std::min(smallest, entry.minRamGb);
    return QStringLiteral("The smallest model needs at least %1 GB RAM. Your machine has %2 GB.")
        .arg(smallest)
        .arg(machineGb);
}

} // namespace corvane::model_screens
