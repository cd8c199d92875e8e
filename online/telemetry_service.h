#pragma once

#include "core/telemetry.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <optional>

namespace corvane {

class ApiClient;
class PreferencesService;

// The queue claim stored under "telemetry_queue_owner".
struct QueueClaim {
    QString sessionId;
    QDateTime heartbeatAt; // UTC

    // None for empty text, text that is not a JSON object, a "sessionId" that is not a string or a
    // "heartbeatAt" that is not a timestamp.
    static std::optional<QueueClaim> tryParse(const QString &text);
    QString toJson() const;
};

// Anonymous, opt-in usage events. Events are stamped and kept in a bounded queue that the one
// instance owning the preferences store's queue persists there, and uploaded to the account
// service's telemetry endpoint in batches on a periodic tick, backing off after failures.
// Nothing is queued without consent, or while the account service is off (an invalid endpoint).
// Until start() the service keeps what it records in memory and touches neither store nor network.
//
// Instances sharing one preferences store coordinate only through the claim: its holder writes a
// heartbeat every tick; a claim whose heartbeat is 90 s old is taken over. UI thread only.
class TelemetryService : public QObject, public TelemetrySink {
    Q_OBJECT
public:
    static constexpr int maxQueue = 500;
    static constexpr int batchSize = 50;
    static constexpr int tickMs = 30000;
    static constexpr qint64 claimExpirySecs = 90;

    struct Options {
        int tickMs = TelemetryService::tickMs;
        // UTC now; tests move it.
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        // Leave the queue claim and the tick to start() instead of the constructor. Start-up
        // does this so the store is neither read nor written before the first frame; events
        // recorded until then wait in memory.
        bool deferStart = false;
    };

    // `preferences` may be null (then the service does nothing but exist); `client` is not owned.
    TelemetryService(PreferencesService *preferences, ApiClient *client, QUrl endpoint, QObject *parent = nullptr);
    TelemetryService(PreferencesService *preferences, ApiClient *client, QUrl endpoint, Options options,
                     QObject *parent = nullptr);
    ~TelemetryService() override;

    // Claims the queue (events recorded so far go behind the stored ones and are stored with
    // them when the claim is won) and starts the tick. Called by the constructor unless
    // Options::deferStart; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }

    // TelemetrySink: records one event of the catalogue (model download progress is dropped).
    void track(const QString &event, const QVariantMap &properties = {}) override;

    // Runs the upload loop now unless one is running or the queue is empty.
    QCoro::Task<void> flush();
    // Empties the queue, in memory and (when this instance owns it) in the store.
    QCoro::Task<void> clearQueue();
    // Stops the tick and gives up the claim; the queue stays stored for the next run.
    void dispose();
    // Completes once every preferences write requested so far has finished.
    QCoro::Task<void> writeChain();

    // The periodic step: heartbeat or take-over, back-off, upload.
    QCoro::Task<void> tick();

    QString sessionId() const { return m_sessionId; }
    bool ownsQueue() const { return m_ownsQueue; }
    bool isOn() const { return m_preferences && m_endpoint.isValid(); }
    QList<nlohmann::ordered_json> queue() const { return {m_queue.begin(), m_queue.end()}; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    int ticksToSkip() const { return m_ticksToSkip; }

    // ISO 8601 UTC with milliseconds and "Z".
    static QString timestamp(const QDateTime &utc);

signals:
    // A batch went up (204) or failed; for tests and diagnostics.
    void batchUploaded(int count);
    void uploadFailed();
    void writesIdle();

private:
    void enqueue(const QString &name, const QVariantMap &properties);
    void persistQueue();
    void claimQueue();
    void writeClaim();
    void refreshClaim();
    std::optional<QueueClaim> readClaim() const;
    QByteArray readStoredQueue() const;
    void onFlushFailure();
    QCoro::Task<bool> postBatch(const nlohmann::ordered_json &batch);
    void queueWrite(std::function<QCoro::Task<void>()> write);
    QCoro::Task<void> runWrites();

    PreferencesService *m_preferences;
    ApiClient *m_client;
    QUrl m_endpoint;
    Options m_options;
    NullTelemetrySink m_echo;
    QString m_sessionId;
    std::deque<nlohmann::ordered_json> m_queue;
    QTimer m_flushTimer;
    bool m_isFlushing = false;
    bool m_ownsQueue = false;
    bool m_disposed = false;
    bool m_started = false;
    // The queue was emptied before the claim: the stored queue is dropped, not merged, on winning it.
    bool m_clearedBeforeClaim = false;
    int m_consecutiveFailures = 0;
    int m_ticksToSkip = 0;
    std::deque<std::function<QCoro::Task<void>()>> m_pendingWrites;
    bool m_writing = false;
};

} // namespace corvane
