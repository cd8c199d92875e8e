/*
 * Implements the telemetry sink. Events pass through track() and enqueue() into a bounded
 * in-memory deque of JSON records, and the instance that owns the claim mirrors that deque to the
 * preferences store. A timer drives tick(), which refreshes or takes over the claim, applies
 * back-off, and calls flush() to post batches. Store writes never run inline: persistQueue(),
 * writeClaim() and dispose() hand closures to queueWrite(), and runWrites() awaits them one at a
 * time, so writes land in the order they were requested. The claim is re-read from the settings
 * file on each check, so instances sharing that file settle on one owner by heartbeat age.
 */
#include "online/telemetry_service.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/build_info.h"
#include "core/log.h"
#include "online/api_client.h"
#include "online/telemetry_catalogue.h"
#include "settings/preference_keys.h"
#include "settings/preferences_service.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QSettings>
#include <QUuid>

#include <algorithm>

namespace corvane {

namespace {
// Caps the back-off; with the default 30 s tick, this allows up to 30 minutes between upload
// attempts after repeated failures.
constexpr int maxBackoffTicks = 60;
constexpr int uploadTimeoutMs = 30000;
} // namespace

// Converts the parsed heartbeat to UTC, so a claim written with any offset compares correctly
// against now(), which returns UTC.
std::optional<QueueClaim> QueueClaim::tryParse(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const std::string utf8 = text.toStdString();
    const auto json = nlohmann::ordered_json::parse(utf8, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object())
        return std::nullopt;
    const auto session = json.find("sessionId");
    const auto heartbeat = json.find("heartbeatAt");
    if (session == json.end() || !session->is_string() || heartbeat == json.end() || !heartbeat->is_string())
        return std::nullopt;
    QDateTime at = QDateTime::fromString(QString::fromStdString(heartbeat->get<std::string>()), Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return QueueClaim{QString::fromStdString(session->get<std::string>()), at.toUTC()};
}

// Writes the same two keys that tryParse reads, formatted by timestamp(), so a stored claim parses
// back to the same session and instant.
QString QueueClaim::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["sessionId"] = sessionId.toStdString();
    json["heartbeatAt"] = TelemetryService::timestamp(heartbeatAt).toStdString();
    return QString::fromStdString(json.dump());
}

QString TelemetryService::timestamp(const QDateTime &utc)
{
    // Converts to UTC before formatting, so a local-time QDateTime still prints the correct
    // instant; the literal Z is appended after the milliseconds.
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

TelemetryService::TelemetryService(PreferencesService *preferences, ApiClient *client, QUrl endpoint, QObject *parent)
    : TelemetryService(preferences, client, std::move(endpoint), Options{}, parent)
{
}

// Each instance gets a fresh brace-less UUID, so its claim can never match a claim left by an
// earlier run.
TelemetryService::TelemetryService(PreferencesService *preferences, ApiClient *client, QUrl endpoint,
                                   Options options, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_client(client), m_endpoint(std::move(endpoint)),
      m_options(std::move(options)), m_sessionId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!m_options.deferStart)
        start();
}

void TelemetryService::start()
{
    // A second call, a call after dispose, or a service that is off (no preferences or an invalid
    // endpoint) returns here without starting the timer.
    if (m_started || m_disposed || !isOn())
        return;
    m_started = true;
    try {
        claimQueue();
    } catch (...) {
        // Like a failed tick: without a claim the records stay in memory; the next tick tries again.
    }
    m_flushTimer.setTimerType(Qt::PreciseTimer);
    // Each timeout starts a detached tick. Ticks can overlap while a flush is still awaiting the
    // network, which is why flush() guards itself with m_isFlushing.
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { startDetached(tick()); });
    m_flushTimer.start(m_options.tickMs);
}

TelemetryService::~TelemetryService()
{
    dispose();
}

void TelemetryService::track(const QString &event, const QVariantMap &properties)
{
    // Every event, including download progress, reaches m_echo before any filtering.
    m_echo.track(event, properties);
    // Progress events are dropped before the catalogue lookup, so they are never logged as
    // unknown.
    if (event == QLatin1String(telemetry::modelDownloadProgress))
        return;
    try {
        enqueue(event, properties);
    } catch (...) {
        // Telemetry never lets an error reach the code that recorded the event.
    }
}

void TelemetryService::enqueue(const QString &name, const QVariantMap &properties)
{
    // Consent is checked as each event arrives; events recorded while consent was missing are not
    // queued later.
    if (!isOn() || m_disposed || !m_preferences->isTelemetryConsentGranted())
        return;
    std::optional<nlohmann::ordered_json> props = telemetry::properties(name, properties);
    if (!props) {
        logLine(QStringLiteral("Telemetry: event not in the catalogue, dropped - ") + name);
        return;
    }
    // Evicts the oldest records to make room, so the queue never exceeds 500; the 501st event
    // pushes out the first.
    while (m_queue.size() >= size_t(maxQueue))
        m_queue.pop_front();
    m_queue.push_back(telemetry::record(name, timestamp(m_options.now()), m_sessionId, std::move(*props)));
    // The whole queue is serialised and rewritten on every event, not appended to.
    persistQueue();
}

void TelemetryService::persistQueue()
{
    // A guest keeps its records only in memory until it wins the claim.
    if (!m_preferences || !m_ownsQueue)
        return;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto &record : m_queue)
        array.push_back(record);
    const QString text = QString::fromStdString(array.dump());
    // The closure captures the preferences pointer and the serialised text rather than this, so a
    // queued write does not read the service's members when it runs.
    PreferencesService *preferences = m_preferences;
    queueWrite([preferences, text] { return preferences->setTelemetryQueue(text); });
}

// Only one runWrites loop runs at a time; writes queued while it is awaiting join that same loop.
void TelemetryService::queueWrite(std::function<QCoro::Task<void>()> write)
{
    m_pendingWrites.push_back(std::move(write));
    if (!m_writing)
        startDetached(runWrites());
}

QCoro::Task<void> TelemetryService::runWrites()
{
    QPointer<TelemetryService> self = this;
    m_writing = true;
    // Re-checks the pending list after each await, so writes added during a write run in the same
    // pass.
    while (self && !self->m_pendingWrites.empty()) {
        auto write = std::move(self->m_pendingWrites.front());
        self->m_pendingWrites.pop_front();
        try {
            co_await write();
        } catch (...) {
            // A failed write is left to the next one, which carries the whole queue again.
        }
    }
    // If the service was destroyed mid-loop, the flags are not touched and writesIdle is not
    // emitted.
    if (!self)
        co_return;
    m_writing = false;
    emit writesIdle();
}

// Completes at once when nothing is pending; otherwise it waits for the next writesIdle, which
// fires only after the loop has drained.
QCoro::Task<void> TelemetryService::writeChain()
{
    if (m_writing || !m_pendingWrites.empty())
        co_await qCoro(this, &TelemetryService::writesIdle);
}

// A new QSettings on the file, followed by sync(), reads what is on disk now rather than a cached
// value.
std::optional<QueueClaim> TelemetryService::readClaim() const
{
    // Straight from the file: another instance writes its heartbeat there.
    QSettings store(m_preferences->filePath(), QSettings::IniFormat);
    store.sync();
    // A file that cannot be read now proves nothing: count it as a live claim of somebody else,
    // so nobody takes over (or keeps writing) on a failed read.
    if (store.status() != QSettings::NoError)
        return QueueClaim{QStringLiteral("unreadable"), m_options.now()};
    const QVariant value = store.value(QLatin1String(prefkeys::telemetryQueueOwner));
    // A missing key means no claim exists, so the caller is free to take the queue.
    if (!value.isValid())
        return std::nullopt;
    return QueueClaim::tryParse(value.toString());
}

QByteArray TelemetryService::readStoredQueue() const
{
    QSettings store(m_preferences->filePath(), QSettings::IniFormat);
    store.sync();
    return store.value(QLatin1String(prefkeys::telemetryQueue), QStringLiteral("[]")).toString().toUtf8();
}

void TelemetryService::claimQueue()
{
    const std::optional<QueueClaim> claim = readClaim();
    // A claim counts as live while its heartbeat is under 90 s old. A heartbeat 89 s old makes
    // this instance a guest; one 90 s old is taken over.
    if (claim && claim->heartbeatAt.secsTo(m_options.now()) < claimExpirySecs) {
        m_ownsQueue = false;
        return;
    }
    m_ownsQueue = true;
    // Records made before the claim (start-up defers it past the first frame) go behind the
    // stored ones, as at a take-over.
    const bool recordedEarlier = !m_queue.empty();
    std::deque<nlohmann::ordered_json> merged;
    // After clearQueue() ran before start, the stored records are discarded instead of merged.
    if (!m_clearedBeforeClaim)
        for (auto &record : telemetry::decodeQueue(readStoredQueue()))
            merged.push_back(std::move(record));
    for (auto &record : m_queue)
        merged.push_back(std::move(record));
    // Trimming from the front drops the oldest stored records first, keeping the newest in-memory
    // ones.
    while (merged.size() > size_t(maxQueue))
        merged.pop_front();
    m_queue = std::move(merged);
    writeClaim();
    // If nothing was recorded earlier or cleared, the queue came only from the store, so no
    // rewrite is requested.
    if (recordedEarlier || m_clearedBeforeClaim)
        persistQueue();
}

void TelemetryService::writeClaim()
{
    const QString text = QueueClaim{m_sessionId, m_options.now()}.toJson();
    PreferencesService *preferences = m_preferences;
    queueWrite([preferences, text] { return preferences->setTelemetryQueueOwner(text); });
}

void TelemetryService::refreshClaim()
{
    const std::optional<QueueClaim> claim = readClaim();
    // An owner rewrites its heartbeat while the claim is absent or its own, and steps down as soon
    // as the claim shows another session.
    if (m_ownsQueue) {
        // An instance that stalled past the expiry finds its claim taken: it becomes a guest
        // rather than a second writer of the stored queue.
        if (claim && claim->sessionId != m_sessionId) {
            m_ownsQueue = false;
            return;
        }
        writeClaim();
        return;
    }
    // A guest takes over only when the claim is missing, unparseable, or stale.
    if (claim && claim->heartbeatAt.secsTo(m_options.now()) < claimExpirySecs)
        return;
    m_ownsQueue = true;
    // Unlike claimQueue(), a take-over always merges the stored records and always writes the
    // merged queue back.
    std::deque<nlohmann::ordered_json> merged;
    for (auto &record : telemetry::decodeQueue(readStoredQueue()))
        merged.push_back(std::move(record));
    for (auto &record : m_queue)
        merged.push_back(std::move(record));
    while (merged.size() > size_t(maxQueue))
        merged.pop_front();
    m_queue = std::move(merged);
    writeClaim();
    persistQueue();
}

QCoro::Task<void> TelemetryService::tick()
{
    if (!isOn() || m_disposed || !m_started)
        co_return;
    try {
        // The claim is refreshed before the back-off check, so the heartbeat continues even while
        // uploads are being skipped.
        refreshClaim();
    } catch (...) {
    }
    if (m_ticksToSkip >= 1) {
        --m_ticksToSkip;
        co_return;
    }
    if (!m_queue.empty())
        co_await flush();
}

// Runs for guests too, uploading the records they hold in memory.
QCoro::Task<void> TelemetryService::flush()
{
    if (m_isFlushing || m_queue.empty() || !isOn())
        co_return;
    QPointer<TelemetryService> self = this;
    m_isFlushing = true;
    try {
        while (self && !self->m_queue.empty()) {
            // Copies at most 50 records from the front; with 120 queued, the loop sends 50, then
            // 50, then 20.
            const size_t count = std::min(self->m_queue.size(), size_t(batchSize));
            nlohmann::ordered_json batch = nlohmann::ordered_json::array();
            for (size_t i = 0; i < count; ++i)
                batch.push_back(self->m_queue[i]);
            // During this await, track() can append records and refreshClaim() or enqueue() can
            // reshape the queue.
            const bool sent = co_await self->postBatch(batch);
            if (!self)
                co_return;
            if (!sent) {
                onFlushFailure();
                break;
            }
            // Records queued meanwhile went to the back; records dropped for the bound came off
            // the front, so only what is still there of this batch is removed.
            size_t remove = 0;
            // Removes the leading records that still match the batch, stopping at the first
            // mismatch.
            while (remove < count && remove < m_queue.size() && m_queue[remove] == batch[remove])
                ++remove;
            m_queue.erase(m_queue.begin(), m_queue.begin() + qsizetype(remove));
            m_consecutiveFailures = 0;
            m_ticksToSkip = 0;
            emit batchUploaded(int(count));
        }
    } catch (...) {
        // A thrown error from postBatch counts as a failed upload and sets up back-off.
        if (self)
            onFlushFailure();
    }
    if (!self)
        co_return;
    // Persists after success or failure, so the store reflects what was removed; if the object is
    // gone, m_isFlushing is never reset.
    persistQueue();
    m_isFlushing = false;
}

QCoro::Task<bool> TelemetryService::postBatch(const nlohmann::ordered_json &batch)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["sessionId"] = m_sessionId.toStdString();
    body["events"] = batch;
    HttpRequest request(m_endpoint);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader(ApiClient::versionHeader, QByteArray(build::version));
    request.setRawHeader(ApiClient::platformHeader, QByteArray(build::platform));
    request.setTransferTimeout(uploadTimeoutMs);
    // A fresh connection for each batch: the network stack resends a request whose pooled
    // connection turns out closed, which would upload the batch twice.
    request.setRawHeader("Connection", "close");
    QPointer<HttpReply> reply = m_client->send(request, "POST", QByteArray::fromStdString(body.dump()));
    // Skips the wait if the reply has already finished, since its finished signal would never
    // arrive again.
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &HttpReply::finished);
    // The reply was deleted while waiting, which counts as a failure.
    if (!reply)
        co_return false;
    const int status = reply->statusCode().toInt();
    reply->deleteLater();
    // Only status 204 counts as sent; any other status, including 200, triggers back-off.
    co_return status == 204;
}

void TelemetryService::onFlushFailure()
{
    // n is the failure count before this one, and skips double each time: 1, 2, 4, 8, 16, 32, then
    // 60 from there on. The shift is clamped at 30 to stay within qint64.
    const int n = std::max(m_consecutiveFailures, 0);
    ++m_consecutiveFailures;
    m_ticksToSkip = int(std::min<qint64>(qint64(1) << std::min(n, 30), maxBackoffTicks));
    emit uploadFailed();
}

QCoro::Task<void> TelemetryService::clearQueue()
{
    // Clearing before start() sets a flag, so that a later claimQueue() drops the stored records
    // instead of reviving them.
    m_queue.clear();
    if (!m_started)
        m_clearedBeforeClaim = true;
    // Waits for writes already queued, so an earlier persist cannot put records back after the
    // store is cleared.
    co_await writeChain();
    if (m_preferences && m_ownsQueue)
        co_await m_preferences->clearTelemetryQueue();
}

void TelemetryService::dispose()
{
    // Runs once; the destructor calls it too, so an explicit dispose() followed by destruction
    // does nothing the second time.
    if (m_disposed)
        return;
    m_disposed = true;
    m_flushTimer.stop();
    if (m_preferences && m_ownsQueue) {
        m_ownsQueue = false;
        PreferencesService *preferences = m_preferences;
        const QString session = m_sessionId;
        // An unreadable file reads as a claim by "unreadable", which never equals the session id,
        // so the claim is left in place.
        const std::optional<QueueClaim> claim = readClaim();
        // Only our own claim goes: another instance may have taken over meanwhile.
        if (!claim || claim->sessionId == session)
            queueWrite([preferences] { return preferences->clearTelemetryQueueOwner(); });
    }
}

} // namespace corvane
