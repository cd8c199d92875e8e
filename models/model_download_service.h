#pragma once

#include "core/installed_model.h"
#include "models/model_catalog.h"
#include "models/partial_file_writer.h"
#include "models/sha256.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>


namespace corvane {

class ApiClient;
class HttpReply;
class DiskInfo;
class Latch;

enum class FailureCategory { network, integrity, disk, cancelled, unknown };
// "network", "integrity", "disk", "cancelled", "unknown".
QString toString(FailureCategory category);

// Progress; `resumed` is true when the server answered the ranged request with 206.
struct Downloading {
    qint64 received = 0;
    qint64 total = 0;
    bool resumed = false;
    bool operator==(const Downloading &) const = default;
};
// Every byte is in; the digest is being checked.
struct VerifyingDownload {
    bool operator==(const VerifyingDownload &) const = default;
};
// Terminal: the file is verified and under its final name.
struct Completed {
    InstalledModel model;
    bool operator==(const Completed &) const = default;
};
// Terminal. Details: "insufficient_space" (disk, before any request), the write error (disk),
// "sha_mismatch" (integrity), the last network error (network), the unexpected error or a
// folder or file that could not be created, opened or renamed (unknown); none for a
// cancellation.
struct Failed {
    FailureCategory category = FailureCategory::unknown;
    QString detail;
    bool operator==(const Failed &) const = default;
};
using DownloadEvent = std::variant<Downloading, VerifyingDownload, Completed, Failed>;

// A readable form for logs and test failures.
QString describeEvent(const DownloadEvent &event);
bool isTerminal(const DownloadEvent &event);

// start() while the previous download has not finished.
class ConcurrentDownloadException : public std::exception {
public:
    const char *what() const noexcept override { return "ConcurrentDownloadException"; }
};

struct DownloadSettings {
    // Free space kept beyond what the download still needs (100 MiB).
    qint64 freeSpaceMargin = 104857600;
    // Pauses after the first, second and third failed attempt; a fourth failure ends the pass.
    std::array<int, 3> retryPausesMs{250, 1000, 4000};
    // A connection that delivers nothing for this long is dropped and counts as a network
    // failure (the platform client would wait for ever).
    int inactivityTimeoutMs = 30000;
    // Progress events are at least this far apart, in bytes (5 % of the file) or time.
    int progressPercentStep = 5;
    int progressIntervalMs = 250;
};

// One download: the catalogue entry's file into the models folder. Created by start(); the
// download begins on the next turn of the event loop, so a listener connected right after
// start() sees every event. Lives on the UI thread; the service keeps it alive while it runs.
class DownloadHandle : public QObject {
    Q_OBJECT
public:
    DownloadHandle(ModelCatalogEntry entry, QString modelsDir, QUrl url, ApiClient *client,
                   const DiskInfo *diskInfo, DownloadSettings settings);
    ~DownloadHandle() override;

    const ModelCatalogEntry &entry() const { return m_entry; }
    QString finalPath() const;
    QString partialPath() const;

    // Stops at once (the running request is aborted, a pause between attempts ends) with
    // Failed(cancelled). The partial file stays, so the next start of the entry resumes.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // True once the terminal event has been sent.
    bool isFinished() const { return m_finished; }

    // Entry point of the service; keeps `self` alive until the terminal event.
    static QCoro::Task<void> run(std::shared_ptr<DownloadHandle> self);

signals:
    void events(const corvane::DownloadEvent &event);
    // After the terminal event, with it.
    void finished(const corvane::DownloadEvent &terminal);
    void cancelRequested();

private:
    // fileError: the folder or a file could not be created, opened or renamed (not a matter of
    // free space).
    enum class Outcome { success, integrityFailure, cancelled, networkError, diskError, fileError };
    struct AttemptResult {
        Outcome outcome;
        QString detail;
    };

    QCoro::Task<void> runDownload();
    QCoro::Task<AttemptResult> attempt();
    QCoro::Task<void> catchUpHash(qint64 upTo);
    AttemptResult verifyAndInstall();
    QCoro::Task<void> pause(int ms);

    void onMetaData();
    void onReadyRead();
    void onWriterWake();
    void failAttempt(Outcome outcome, QString detail);
    bool openPartial(bool truncate);
    void sendProgress(bool force);
    void send(DownloadEvent event);
    void finish(DownloadEvent terminal);

    ModelCatalogEntry m_entry;
    QString m_modelsDir;
    QUrl m_url;
    ApiClient *m_client;
    const DiskInfo *m_diskInfo;
    DownloadSettings m_settings;
    bool m_cancelled = false;
    bool m_finished = false;

    // The digest of the partial file's first m_hasher.length() bytes; kept across attempts so
    // that a resume never reads back what it has already hashed.
    Sha256 m_hasher;

    // The running attempt.
    std::unique_ptr<HttpReply> m_reply;
    std::shared_ptr<Latch> m_replyDone;
    PartialFileWriter m_writer;
    bool m_waitingForWriter = false;
    QTimer m_inactivity;
    bool m_stalled = false;
    bool m_continuationQueued = false;
    bool m_headersSeen = false;
    // The attempt's bytes are not the file's; the partial goes back to where the attempt began.
    bool m_discardAttempt = false;
    std::optional<AttemptResult> m_attemptFailure;
    qint64 m_start = 0;
    qint64 m_received = 0;
    bool m_resumed = false;
    qint64 m_lastProgressBytes = 0;
    QElapsedTimer m_sinceProgress;

    QTimer m_pause;
};

// Fetches catalogue entries into the models folder. One download at a time. UI thread.
class ModelDownloadService {
public:
    virtual ~ModelDownloadService() = default;
    // Throws ConcurrentDownloadException while the previous download runs, and
    // std::runtime_error("Install dir not yet resolved") before the models folder is known.
    virtual std::shared_ptr<DownloadHandle> start(const ModelCatalogEntry &entry) = 0;
};

// Gives the models folder, or none while it has not been resolved.
using ModelsDirSource = std::function<std::optional<QString>()>;
// Where an entry's file is fetched from (the catalogue's address, or a development override).
using DownloadUrlResolver = std::function<QUrl(const ModelCatalogEntry &)>;

class DefaultModelDownloadService : public ModelDownloadService {
public:
    // `client` and `diskInfo` are not owned and must outlive the service.
    DefaultModelDownloadService(ApiClient *client, const DiskInfo *diskInfo, ModelsDirSource modelsDir,
                                DownloadUrlResolver urlResolver = {}, DownloadSettings settings = {});

    std::shared_ptr<DownloadHandle> start(const ModelCatalogEntry &entry) override;

private:
    ApiClient *m_client;
    const DiskInfo *m_diskInfo;
    ModelsDirSource m_modelsDir;
    DownloadUrlResolver m_urlResolver;
    DownloadSettings m_settings;
    std::shared_ptr<DownloadHandle> m_current;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::DownloadEvent)
