#pragma once

#include "models/model_catalog.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// The machine's total memory in whole GB (bytes / 2^30, rounded down). Any thread.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // Throws std::runtime_error when the memory cannot be read.
    virtual int totalRamGb() const = 0;
};

// Reads sysinfo(2).
class LinuxSystemInfo : public SystemInfo {
public:
    int totalRamGb() const override;
};

// Free space for downloads. Never fails: when the space cannot be read it answers 2^62 bytes,
// which counts as plenty, so a machine whose file system hides it can still download.
class DiskInfo {
public:
    static constexpr qint64 unknownFreeBytes = qint64(1) << 62;
    virtual ~DiskInfo() = default;
    virtual qint64 freeBytesOn(const QString &directory) const = 0;
};

// statvfs(3) on the directory: blocks available to unprivileged users times the fragment size.
class DefaultDiskInfo : public DiskInfo {
public:
    qint64 freeBytesOn(const QString &directory) const override;
};

// Why an entry cannot run here.
struct HardwareIneligibility {
    int requiredGb = 0;
    int actualGb = 0;

    bool operator==(const HardwareIneligibility &other) const = default;
    // "Needs at least 8 GB RAM. Your machine has 7 GB."
    QString message() const;
};

// Decides which entries fit this machine, from its total memory taken once at construction.
class DefaultHardwareChecker {
public:
    explicit DefaultHardwareChecker(int totalRamGb) : m_totalRamGb(totalRamGb) {}

    int totalRamGb() const { return m_totalRamGb; }
    // None when the machine has at least the entry's "min_ram_gb".
    std::optional<HardwareIneligibility> reasonNotEligible(const ModelCatalogEntry &entry) const;
    bool fits(const ModelCatalogEntry &entry) const { return !reasonNotEligible(entry); }
    bool anyEntryRuns(const std::vector<ModelCatalogEntry> &entries) const;

private:
    int m_totalRamGb;
};

} // namespace corvane
