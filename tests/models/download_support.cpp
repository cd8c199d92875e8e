/*
 * Helpers shared by the download tests: entryFor builds a catalogue entry directly in memory,
 * record collects one handle's events into a shared EventLog, fastSettings shortens the retry
 * pauses, and fileSha hashes a file without going through the code under test.
 */
#include "download_support.h"

#include <QCryptographicHash>
#include <QFile>

namespace corvane::testing {

ModelCatalogEntry entryFor(const QString &id, qint64 bytes, const QString &sha256, const QUrl &url, int minRamGb,
                           double score)
{
    ModelCatalogEntry entry;
    entry.id = id;
    entry.displayName = id;
    entry.description = QStringLiteral("A generated file");
    entry.bytes = bytes;
    entry.sha256 = sha256;
    entry.minRamGb = minRamGb;
    entry.qualityLabel = QualityLabel::basic;
    entry.benchmarkScore = score;
    entry.supportedPlatforms = {Platform::linux};
    entry.downloadUrl = url;
    return entry;
}

QString EventLog::text() const
{
    QStringList lines;
    for (const auto &event : events)
        lines << describeEvent(event);
    return lines.join(QStringLiteral("; "));
}

std::shared_ptr<EventLog> record(DownloadHandle &handle)
{
    auto log = std::make_shared<EventLog>();
    // The handle is the connection context, so the slot goes away with the handle. The lambda's
    // copy of the shared pointer keeps the log alive for the caller either way.
    QObject::connect(&handle, &DownloadHandle::events, &handle, [log](const DownloadEvent &e) { log->events << e; });
    return log;
}

DownloadSettings fastSettings()
{
    DownloadSettings settings;
    // Retry pauses of 20, 40 and 80 ms replace the production defaults, so retry scenarios finish
    // in well under a second.
    settings.retryPausesMs = {20, 40, 80};
    // A starved CI machine can leave a healthy transfer silent for seconds; only the stall tests
    // shorten this.
    settings.inactivityTimeoutMs = 10000;
    return settings;
}

QString fileSha(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace corvane::testing
