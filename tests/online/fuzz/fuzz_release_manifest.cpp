// The release manifest comes from the network: any bytes give a result, never a crash, and a
// success always carries the three strings.
#include "online/version_service.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const corvane::VersionCheckResult result = corvane::VersionService::parseManifest(body);
    if (const auto *success = std::get_if<corvane::VersionCheckSuccess>(&result)) {
        // Comparing whatever versions arrived must be a consistent order.
        const int forward = corvane::VersionService::compareVersions(success->info.latestVersion,
                                                                    success->info.minimumVersion);
        const int backward = corvane::VersionService::compareVersions(success->info.minimumVersion,
                                                                     success->info.latestVersion);
        if ((forward > 0) != (backward < 0) || (forward == 0) != (backward == 0))
            std::abort();
    }
    return 0;
}
