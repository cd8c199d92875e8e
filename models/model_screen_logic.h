#pragma once

#include "models/hardware.h"
#include "models/model_catalog.h"
#include "models/model_download_service.h"

#include <QString>

#include <optional>
#include <vector>

// The rules and texts the model screens share, apart from any widget.
namespace corvane::model_screens {

// Progress sizes: "3.00 GB" from 2^30 up, "1.5 MB" from 2^20 up, else "2 KB".
QString formatProgressSize(qint64 bytes);
// Entry sizes on cards and rows: "1.0 GB" from 1024 MB up, else "500 MB".
QString formatEntrySize(qint64 bytes);
// received / total as a whole percentage, 0..100 (0 when total is 0).
int progressPercent(qint64 received, qint64 total);
// "Verifying..." or "Downloading 42%".
QString progressLabel(qint64 received, qint64 total, bool verifying);
// "Basic", "Balanced", "Premium".
QString qualityChip(QualityLabel label);
// "Needs 8 GB RAM".
QString needsRamText(int gb);

// The picker's failure block, by category.
QString downloadFailureMessage(FailureCategory category);
// The Settings re-pick banner, by category.
QString repickBannerMessage(FailureCategory category);

// The entries for this platform, highest benchmark score first (equal scores keep their order).
std::vector<ModelCatalogEntry> platformVisibleEntries(const ModelCatalog &catalog, Platform platform = currentPlatform());
// The first of `visible` that fits; none when none fits.
std::optional<ModelCatalogEntry> recommended(const std::vector<ModelCatalogEntry> &visible,
                                             const DefaultHardwareChecker &checker);

// The hardware blocker's middle line: "The smallest model needs at least M GB RAM. Your machine
// has N GB."; empty without entries.
QString smallestModelText(const std::vector<ModelCatalogEntry> &entries, int machineGb);

inline constexpr char catalogErrorPrefix[] = "Could not load the model catalog: ";

} // namespace corvane::model_screens
