#include "models/model_download_service.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "inference/latch.h"
#include "models/hardware.h"
#include "online/api_client.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include "models/off_thread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {
// Qt buffers a reply without limit by default; bounding it bounds both memory and the work
// one readyRead hands to the UI thread.
constexpr qint64 replyBufferBytes = 4 << 20;
constexpr qint64 readChunkBytes = 1 << 20;
// Bytes taken from the reply per turn of the event loop: copying them is about a millisecond.
constexpr qint64 bytesPerTurn = 4 << 20;
// Received bytes not yet on disk. Past this the reply is left unread (and the server slowed
// by TCP) until the writer catches up.
constexpr qint64 maxUnwrittenBytes = 32 << 20;

qint64 fileSizeOrZero(const QString &path)
{
    QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

// "bytes <first>-<last>/<total>"; total is -1 when the server wrote "*".
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};
std::optional<ContentRange> parseContentRange(const QByteArray &header)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    bool ok = false;
    range.first = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    range.last = match.captured(2).toLongLong(&ok);
    if (!ok || range.last < range.first)
        return std::nullopt;
    if (match.captured(3) != QLatin1String("*")) {
        range.total = match.captured(3).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return range;
}

// After a rename the new directory entry is durable only once the folder itself is synced.
void syncFolder(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
} // namespace

QString toString(FailureCategory category)
{
    switch (category) {
    case FailureCategory::network:
        return QStringLiteral("network");
    case FailureCategory::integrity:
        return QStringLiteral("integrity");
    case FailureCategory::disk:
        return QStringLiteral("disk");
    case FailureCategory::cancelled:
        return QStringLiteral("cancelled");
    case FailureCategory::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

QString describeEvent(const DownloadEvent &event)
{
    struct Visitor {
        QString operator()(const Downloading &e) const
        {
            return QStringLiteral("Downloading(%1, %2, resumed: %3)")
                .arg(e.received)
                .arg(e.total)
                .arg(e.resumed ? QStringLiteral("yes") : QStringLiteral("no"));
        }
        QString operator()(const VerifyingDownload &) const { return QStringLiteral("VerifyingDownload"); }
        QString operator()(const Completed &e) const
        {
            return QStringLiteral("Completed(") + e.model.modelId + QStringLiteral(", ") + e.model.installPath
                + QLatin1Char(')');
        }
        QString operator()(const Failed &e) const
        {
            return QStringLiteral("Failed(") + toString(e.category) + QStringLiteral(", ") + e.detail + QLatin1Char(')');
        }
    };
    return std::visit(Visitor{}, event);
}

bool isTerminal(const DownloadEvent &event)
{
    return std::holds_alternative<Completed>(event) || std::holds_alternative<Failed>(event);
}

DownloadHandle::DownloadHandle(ModelCatalogEntry entry, QString modelsDir, QUrl url, ApiClient *client,
                               const DiskInfo *diskInfo, DownloadSettings settings)
    : m_entry(std::move(entry)),
      m_modelsDir(std::move(modelsDir)),
      m_url(std::move(url)),
      m_client(client),
      m_diskInfo(diskInfo),
      m_settings(settings),
      m_writer(this, [this] { onWriterWake(); }, maxUnwrittenBytes)
{
    m_inactivity.setSingleShot(true);
    m_inactivity.setInterval(m_settings.inactivityTimeoutMs);
    connect(&m_inactivity, &QTimer::timeout, this, [this] {
        if (!m_reply)
            return;
        m_stalled = true;
        m_reply->abort();
    });
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
}

DownloadHandle::~DownloadHandle()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QString DownloadHandle::finalPath() const
{
    return QDir(m_modelsDir).filePath(m_entry.id + QStringLiteral(".gguf"));
}

QString DownloadHandle::partialPath() const
{
    return finalPath() + QStringLiteral(".partial");
}

void DownloadHandle::cancel()
{
    if (m_cancelled || m_finished)
        return;
    m_cancelled = true;
    emit cancelRequested();
    if (m_reply)
        m_reply->abort();
}

QCoro::Task<void> DownloadHandle::run(std::shared_ptr<DownloadHandle> self)
{
    co_await self->runDownload();
}

void DownloadHandle::send(DownloadEvent event)
{
    if (m_finished)
        return;
    emit events(event);
}

void DownloadHandle::finish(DownloadEvent terminal)
{
    if (m_finished)
        return;
    emit events(terminal);
    m_finished = true;
    emit finished(terminal);
}

QCoro::Task<void> DownloadHandle::pause(int ms)
{
    if (m_cancelled)
        co_return;
    auto done = Latch::create();
    QMetaObject::Connection onTimeout = connect(&m_pause, &QTimer::timeout, this, [done] { done->fire(); });
    QMetaObject::Connection onCancel = connect(this, &DownloadHandle::cancelRequested, this, [done] { done->fire(); });
    m_pause.start(ms);
    co_await *done;
    m_pause.stop();
    disconnect(onTimeout);
    disconnect(onCancel);
}

QCoro::Task<void> DownloadHandle::runDownload()
{
    try {
        std::error_code mkdirError;
        std::filesystem::create_directories(QFile::encodeName(m_modelsDir).toStdString(), mkdirError);
        if (mkdirError || !QFileInfo(m_modelsDir).isDir()) {
            // Not a matter of free space (a file in the way, no permission): "disk" would tell the
            // user to free space that is not missing.
            const QString reason = mkdirError ? QString::fromLocal8Bit(mkdirError.message().c_str())
                                              : QStringLiteral("not a folder");
            finish(Failed{FailureCategory::unknown,
                          QStringLiteral("cannot create the models folder ") + m_modelsDir + QStringLiteral(": ") + reason});
            co_return;
        }
        const qint64 partialSize = std::min(fileSizeOrZero(partialPath()), m_entry.bytes);
        const qint64 needed = m_entry.bytes - partialSize + m_settings.freeSpaceMargin;
        if (m_diskInfo->freeBytesOn(m_modelsDir) < needed) {
            finish(Failed{FailureCategory::disk, QStringLiteral("insufficient_space")});
            co_return;
        }

        int integrityPassesLeft = 1;
        int attemptNumber = 0;
        for (;;) {
            if (m_cancelled) {
                finish(Failed{FailureCategory::cancelled, {}});
                co_return;
            }
            const AttemptResult result = co_await attempt();
            switch (result.outcome) {
            case Outcome::success:
                co_return;
            case Outcome::integrityFailure:
                QFile::remove(partialPath());
                m_hasher.reset();
                if (integrityPassesLeft == 0) {
                    finish(Failed{FailureCategory::integrity, QStringLiteral("sha_mismatch")});
                    co_return;
                }
                --integrityPassesLeft;
                attemptNumber = 0;
                break;
            case Outcome::cancelled:
                finish(Failed{FailureCategory::cancelled, {}});
                co_return;
            case Outcome::diskError:
                // Retrying a full disk cannot help, and calling it a connection problem would
                // send the user looking in the wrong place.
                finish(Failed{FailureCategory::disk, result.detail});
                co_return;
            case Outcome::fileError:
                finish(Failed{FailureCategory::unknown, result.detail});
                co_return;
            case Outcome::networkError:
                if (attemptNumber >= int(m_settings.retryPausesMs.size())) {
                    finish(Failed{FailureCategory::network, result.detail});
                    co_return;
                }
                co_await pause(m_settings.retryPausesMs[attemptNumber]);
                ++attemptNumber;
                break;
            }
        }
    } catch (...) {
        finish(Failed{FailureCategory::unknown, describeError(std::current_exception())});
    }
}

QCoro::Task<void> DownloadHandle::catchUpHash(qint64 upTo)
{
    if (m_hasher.length() > upTo)
        m_hasher.reset();
    if (m_hasher.length() == upTo)
        co_return;
    // Only bytes written by an earlier run (or before a crash) are read back, once, off the
    // UI thread; everything received from now on is hashed as it arrives.
    Sha256 *hasher = &m_hasher;
    const QString path = partialPath();
    co_await runOffUiThread([hasher, path, upTo] { hashFileRange(*hasher, path, upTo); });
}

QCoro::Task<DownloadHandle::AttemptResult> DownloadHandle::attempt()
{
    m_start = fileSizeOrZero(partialPath());
    if (m_start > m_entry.bytes) {
        // Longer than the published file: cannot be a prefix of it.
        QFile::remove(partialPath());
        m_start = 0;
    }
    try {
        co_await catchUpHash(m_start);
    } catch (const std::exception &) {
        QFile::remove(partialPath());
        m_hasher.reset();
        m_start = 0;
    }
    if (m_cancelled)
        co_return AttemptResult{Outcome::cancelled, {}};

    m_received = m_start;
    m_resumed = false;
    m_attemptFailure.reset();
    m_headersSeen = false;
    m_stalled = false;
    m_discardAttempt = false;

    if (m_start > 0 && m_start == m_entry.bytes) {
        // A run that ended between the last byte and the rename: the server would answer the
        // range "bytes=<size>-" with 416, so check what is on disk instead of asking.
        send(Downloading{m_received, m_entry.bytes, false});
        co_return verifyAndInstall();
    }

    HttpRequest request(m_url);
    if (m_start > 0)
        request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(m_start) + '-');
    m_replyDone = Latch::create();
    std::shared_ptr<Latch> done = m_replyDone;
    m_reply.reset(m_client->send(request));
    m_reply->setReadBufferSize(replyBufferBytes);
    connect(m_reply.get(), &HttpReply::metaDataChanged, this, &DownloadHandle::onMetaData);
    connect(m_reply.get(), &HttpReply::readyRead, this, &DownloadHandle::onReadyRead);
    connect(m_reply.get(), &HttpReply::finished, this, [done] { done->fire(); });
    m_inactivity.start();
    co_await *done;
    m_inactivity.stop();

    if (!m_attemptFailure && m_reply->error() == NetworkError::NoError) {
        onMetaData();
        // The body is complete in Qt's buffer; drain it a turn's worth at a time.
        while (!m_attemptFailure && m_reply->bytesAvailable() > 0) {
            onReadyRead();
            // While the writer catches up there is nothing to do here but let it.
            co_await delay(m_waitingForWriter ? 2 : 0);
        }
    }
    std::unique_ptr<HttpReply> reply = std::move(m_reply);
    reply->disconnect(this);
    const bool ok = reply->error() == NetworkError::NoError;
    const QString networkError = reply->errorString();
    reply.release()->deleteLater();
    m_waitingForWriter = false;
    if (m_writer.isOpen()) {
        co_await m_writer.close();
        if (const std::optional<QString> error = m_writer.failure())
            failAttempt(Outcome::diskError, QStringLiteral("cannot write ") + partialPath() + QStringLiteral(": ") + *error);
        // What is on disk, not what arrived, is what a resume or the verification works from.
        m_received = m_hasher.length();
    }
    if (m_discardAttempt) {
        // The server is not sending the catalogue's file; keep only what earlier attempts
        // brought. The next attempt re-hashes that prefix from the file.
        QFile::resize(partialPath(), m_start);
        m_received = m_start;
    }

    if (m_attemptFailure) {
        // A copy: QCoro's co_return moves from an lvalue.
        AttemptResult failure = *m_attemptFailure;
        co_return failure;
    }
    if (m_cancelled)
        co_return AttemptResult{Outcome::cancelled, {}};
    if (m_stalled)
        co_return AttemptResult{Outcome::networkError,
                                QStringLiteral("no data received for %1 ms").arg(m_settings.inactivityTimeoutMs)};
    if (!ok)
        co_return AttemptResult{Outcome::networkError, networkError};

    send(Downloading{m_received, m_entry.bytes, m_resumed});
    if (m_received != m_entry.bytes)
        co_return AttemptResult{Outcome::networkError, QStringLiteral("short write: expected %1 bytes, got %2")
                                                           .arg(m_entry.bytes)
                                                           .arg(m_received)};
    co_return verifyAndInstall();
}

DownloadHandle::AttemptResult DownloadHandle::verifyAndInstall()
{
    send(VerifyingDownload{});
    if (m_hasher.length() != m_entry.bytes)
        return {Outcome::integrityFailure, {}};
    const QString digest = m_hasher.finishHex();
    if (digest != m_entry.sha256.toLower())
        return {Outcome::integrityFailure, {}};

    // rename(2) replaces an existing file in one step; the final name never shows a partial.
    // The writer synced the file's data before closing it, so after a power loss the final name
    // holds the verified bytes or is absent; syncing the folder makes the new name itself stay.
    if (std::rename(QFile::encodeName(partialPath()).constData(), QFile::encodeName(finalPath()).constData()) != 0)
        return {Outcome::fileError, QStringLiteral("cannot rename ") + partialPath() + QStringLiteral(" to ")
                                        + finalPath() + QStringLiteral(": ")
                                        + QString::fromLocal8Bit(std::strerror(errno))};
    syncFolder(m_modelsDir);

    InstalledModel model;
    model.modelId = m_entry.id;
    model.installPath = finalPath();
    model.installedAt = QDateTime::currentDateTimeUtc();
    model.lastVerifiedAt = model.installedAt;
    model.bytes = m_entry.bytes;
    model.sha256 = m_entry.sha256;
    finish(Completed{model});
    return {Outcome::success, {}};
}

void DownloadHandle::failAttempt(Outcome outcome, QString detail)
{
    if (!m_attemptFailure)
        m_attemptFailure = AttemptResult{outcome, std::move(detail)};
    // Aborting inside the reply's own signal trips Qt's error bookkeeping when the reply is
    // already failing (a 503); a queued abort is a no-op for a reply that finished meanwhile.
    if (m_reply)
        QTimer::singleShot(0, m_reply.get(), [reply = m_reply.get()] { reply->abort(); });
}

bool DownloadHandle::openPartial(bool truncate)
{
    QString error;
    if (!m_writer.open(partialPath(), truncate, &m_hasher, &error)) {
        failAttempt(Outcome::fileError, QStringLiteral("cannot open ") + partialPath() + QStringLiteral(": ") + error);
        return false;
    }
    return true;
}

void DownloadHandle::onWriterWake()
{
    if (const std::optional<QString> error = m_writer.failure()) {
        failAttempt(Outcome::diskError, QStringLiteral("cannot write ") + partialPath() + QStringLiteral(": ") + *error);
        return;
    }
    if (!m_waitingForWriter)
        return;
    m_waitingForWriter = false;
    // Waiting on the disk is not silence from the server.
    m_inactivity.start();
    onReadyRead();
}

void DownloadHandle::onMetaData()
{
    if (m_headersSeen || m_attemptFailure || !m_reply)
        return;
    const QVariant statusAttribute = m_reply->statusCode();
    if (!statusAttribute.isValid())
        return;
    const int status = statusAttribute.toInt();
    if (status >= 300 && status < 400 && m_reply->isRunning())
        return; // a redirect hop; the followed answer comes next
    m_headersSeen = true;
    m_inactivity.start();
    m_resumed = status == 206;
    if (status != 200 && status != 206) {
        failAttempt(Outcome::networkError, QStringLiteral("unexpected status %1").arg(status));
        return;
    }
    if (status == 206) {
        const std::optional<ContentRange> range = parseContentRange(m_reply->rawHeader("Content-Range"));
        if (!range) {
            failAttempt(Outcome::networkError, QStringLiteral("unreadable Content-Range \"%1\"")
                                                   .arg(QString::fromLatin1(m_reply->rawHeader("Content-Range"))));
            return;
        }
        if (range->first != m_start) {
            // Bytes of another offset cannot continue this file. Start again from zero rather
            // than trust a server that answers ranges wrongly.
            QFile::remove(partialPath());
            m_hasher.reset();
            failAttempt(Outcome::networkError, QStringLiteral("server sent bytes from offset %1 when asked from %2")
                                                   .arg(range->first)
                                                   .arg(m_start));
            return;
        }
        if (range->total >= 0 && range->total != m_entry.bytes) {
            failAttempt(Outcome::networkError, QStringLiteral("server's file is %1 bytes, expected %2")
                                                   .arg(range->total)
                                                   .arg(m_entry.bytes));
            return;
        }
    }
    if (m_start > 0 && status == 200) {
        // The server ignored the range and sends the whole file.
        QFile::remove(partialPath());
        m_hasher.reset();
        m_start = 0;
        m_received = 0;
    }
    // A compressed body's length says nothing about the file's.
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    const QVariant announced = m_reply->contentLength();
    if (announced.isValid() && (encoding.isEmpty() || encoding == "identity")) {
        const qint64 expected = m_entry.bytes - m_start;
        if (announced.toLongLong() != expected) {
            failAttempt(Outcome::networkError, QStringLiteral("server announced %1 bytes, expected %2")
                                                   .arg(announced.toLongLong())
                                                   .arg(expected));
            return;
        }
    }
    if (!openPartial(m_start == 0))
        return;
    m_lastProgressBytes = m_received;
    m_sinceProgress.start();
    send(Downloading{m_start, m_entry.bytes, m_resumed});
}

void DownloadHandle::onReadyRead()
{
    if (!m_reply || m_attemptFailure)
        return;
    if (m_continuationQueued)
        return; // this turn's budget is spent; the queued continuation reads on
    if (!m_headersSeen) {
        onMetaData();
        if (!m_headersSeen || m_attemptFailure)
            return;
    }
    if (m_waitingForWriter)
        return;
    m_inactivity.start();
    qint64 handled = 0;
    while (m_reply && m_reply->bytesAvailable() > 0) {
        if (handled >= bytesPerTurn) {
            // Qt may have buffered far more than one turn's worth while we were busy; hand the
            // event loop back so the window stays responsive, and carry on in the next turn.
            if (!m_continuationQueued) {
                m_continuationQueued = true;
                QTimer::singleShot(0, this, [this] {
                    m_continuationQueued = false;
                    onReadyRead();
                });
            }
            return;
        }
        if (m_cancelled) {
            failAttempt(Outcome::cancelled, {});
            return;
        }
        if (!m_writer.hasRoom()) {
            m_waitingForWriter = true;
            return;
        }
        QByteArray chunk = m_reply->read(readChunkBytes);
        const qint64 got = chunk.size();
        if (got <= 0)
            break;
        if (m_received + got > m_entry.bytes) {
            // More than the whole file (a body without a length): whatever this is, it is not
            // the catalogue's file, and reading on could fill the disk.
            m_discardAttempt = true;
            failAttempt(Outcome::networkError,
                        QStringLiteral("server sent more than the expected %1 bytes").arg(m_entry.bytes));
            return;
        }
        m_writer.push(std::move(chunk));
        m_received += got;
        handled += got;
        sendProgress(false);
    }
}

void DownloadHandle::sendProgress(bool force)
{
    const qint64 step = m_entry.bytes * m_settings.progressPercentStep / 100;
    if (!force && m_received - m_lastProgressBytes < step && m_sinceProgress.elapsed() < m_settings.progressIntervalMs)
        return;
    m_lastProgressBytes = m_received;
    m_sinceProgress.restart();
    send(Downloading{m_received, m_entry.bytes, m_resumed});
}

DefaultModelDownloadService::DefaultModelDownloadService(ApiClient *client, const DiskInfo *diskInfo,
                                                         ModelsDirSource modelsDir, DownloadUrlResolver urlResolver,
                                                         DownloadSettings settings)
    : m_client(client),
      m_diskInfo(diskInfo),
      m_modelsDir(std::move(modelsDir)),
      m_urlResolver(std::move(urlResolver)),
      m_settings(settings)
{
}

std::shared_ptr<DownloadHandle> DefaultModelDownloadService::start(const ModelCatalogEntry &entry)
{
    if (m_current && !m_current->isFinished())
        throw ConcurrentDownloadException();
    const std::optional<QString> dir = m_modelsDir ? m_modelsDir() : std::nullopt;
    if (!dir)
        throw std::runtime_error("Install dir not yet resolved");
    const QUrl url = m_urlResolver ? m_urlResolver(entry) : entry.downloadUrl;
    auto handle = std::make_shared<DownloadHandle>(entry, *dir, url, m_client, m_diskInfo, m_settings);
    m_current = handle;
    QMetaObject::invokeMethod(
        handle.get(), [handle] { startDetached(DownloadHandle::run(handle)); }, Qt::QueuedConnection);
    return handle;
}

} // namespace corvane
