#pragma once

#include "models/hardware.h"
#include "models/model_catalog.h"
#include "models/model_download_service.h"

#include <QList>
#include <QObject>

#include <memory>

namespace corvane::testing {

// A disk that reports a fixed amount of free space.
class FixedDiskInfo : public DiskInfo {
public:
    explicit FixedDiskInfo(qint64 free) : m_free(free) {}
    qint64 freeBytesOn(const QString &) const override { return m_free; }

private:
    qint64 m_free;
};

class FixedSystemInfo : public SystemInfo {
public:
    explicit FixedSystemInfo(int gb) : m_gb(gb) {}
    int totalRamGb() const override { return m_gb; }

private:
    int m_gb;
};

// An entry whose file is `bytes` long with digest `sha256`, downloaded from `url`.
ModelCatalogEntry entryFor(const QString &id, qint64 bytes, const QString &sha256, const QUrl &url,
                           int minRamGb = 1, double score = 0.8);

// Everything one handle sent, in order.
struct EventLog {
    QList<DownloadEvent> events;
    bool finished() const { return !events.isEmpty() && isTerminal(events.last()); }
    const DownloadEvent &terminal() const { return events.last(); }
    QString text() const;
};
std::shared_ptr<EventLog> record(DownloadHandle &handle);

// Lower-case hex SHA-256 of a file, computed apart from the code under test; empty when the
// file cannot be read.
QString fileSha(const QString &path);

// Small pauses so the retry rows stay fast; the production pauses are the defaults.
DownloadSettings fastSettings();

} // namespace corvane::testing
