/*
 * Linux implementations of the hardware queries: total memory from sysinfo, free disk space from
 * statvfs, and the checker that compares each catalog entry's minimum RAM with the total memory
 * taken once at construction.
 */
#include "models/hardware.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>

namespace corvane {

int LinuxSystemInfo::totalRamGb() const
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        throw std::runtime_error(std::string("sysinfo failed: ") + std::strerror(errno));
    const unsigned long long totalBytes =
        static_cast<unsigned long long>(info.totalram) * static_cast<unsigned long long>(info.mem_unit);
    // Shifting by 30 rounds down to whole GB: a machine with 15.6 GB reports 15, so an entry
    // needing 16 is refused.
    return static_cast<int>(totalBytes >> 30);
}

qint64 DefaultDiskInfo::freeBytesOn(const QString &directory) const
{
    struct statvfs fs {};
    // A failed statvfs answers the plenty value rather than throwing, so a download is never
    // blocked by an unreadable file system.
    if (::statvfs(QFile::encodeName(directory).constData(), &fs) != 0)
        return unknownFreeBytes;
    const unsigned long long free =
        static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize);
    // Anything above 2^62 is clamped to that value, which keeps the cast to qint64 from
    // overflowing.
    if (free > static_cast<unsigned long long>(unknownFreeBytes))
        return unknownFreeBytes;
    return static_cast<qint64>(free);
}

QString HardwareIneligibility::message() const
{
    return QStringLiteral("Needs at least %1 GB RAM. Your machine has %2 GB.").arg(requiredGb).arg(actualGb);
}

std::optional<HardwareIneligibility> DefaultHardwareChecker::reasonNotEligible(const ModelCatalogEntry &entry) const
{
    // Equality passes: an entry needing 8 GB runs on an 8 GB machine.
    if (m_totalRamGb >= entry.minRamGb)
        return std::nullopt;
    return HardwareIneligibility{entry.minRamGb, m_totalRamGb};
}

bool DefaultHardwareChecker::anyEntryRuns(const std::vector<ModelCatalogEntry> &entries) const
{
    for (const auto &entry : entries) {
        // Stops at the first entry that fits; an empty list gives false.
        if (entry.minRamGb <= m_totalRamGb)
            return true;
    }
    return false;
}

} // namespace corvane
