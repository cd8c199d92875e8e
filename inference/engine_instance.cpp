/*
 * Drives the helper process over a line protocol of one JSON object per line. `send` writes
 * requests to its stdin, `readEvents` splits stdout into lines, and `handleEvent` routes each
 * event to the pending start, the pending load or the active generation, matched by request id.
 * Stderr lines go into the DiagnosticTail and reach the log only when a load fails or the helper
 * ends. Two single-shot timers bound a load and a requested stop; on expiry the process is killed
 * with a reason that the finished handler reports. `handleEnd` runs once, failing every waiter and
 * firing `m_exited`; after that, each request throws the stored reason.
 */
#include "inference/engine_instance.h"

#include "core/log.h"
#include "inference/inference_exceptions.h"

#include <string>

namespace corvane {

namespace {
constexpr int maxLoggedLineLength = 400;
// How long an asked-to-exit helper may take before it is killed; unloading frees memory only.
constexpr std::chrono::milliseconds exitGrace{5000};
// Sent as max_tokens with every generate request, so the helper caps each reply's length.
constexpr int maxNewTokens = 700;

// Returns an empty string when the key is missing or not a string, so a malformed event matches no
// event name instead of throwing.
QString text(const nlohmann::json &event, const char *key)
{
    auto it = event.find(key);
    if (it == event.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// A missing or non-integer id, such as "3" as a string, gives nullopt, which never equals a
// request id, so the event is ignored.
std::optional<qint64> requestIdOf(const nlohmann::json &event)
{
    auto it = event.find("id");
    if (it == event.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

// A 450-character line becomes its first 400 characters plus "…", 401 in all.
QString clipped(QString line)
{
    if (line.size() > maxLoggedLineLength)
        line = line.left(maxLoggedLineLength) + QStringLiteral("…");
    return line;
}
} // namespace

EngineInstance::EngineInstance(QString executable, QObject *parent)
    : QObject(parent), m_executable(std::move(executable))
{
    m_process.setProgram(m_executable);
    // Kept apart so stdout carries only protocol events and stderr only diagnostics.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // The helper runs on a runtime of its own and refuses to start with any library from outside
    // it; a preload or library path meant for this process would bring one in.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    m_process.setProcessEnvironment(environment);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &EngineInstance::readEvents);
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] { readDiagnostics(); });
    // Drains both channels first, so a final event and the last diagnostic lines are handled
    // before the end is reported.
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        readEvents();
        readDiagnostics(true);
        if (!m_killReason.isEmpty())
            handleEnd(m_killReason);
        else
            handleEnd(status == QProcess::CrashExit
                          ? QStringLiteral("the inference engine stopped unexpectedly (killed by signal %1)").arg(exitCode)
                          : QStringLiteral("the inference engine stopped unexpectedly (exit status %1)").arg(exitCode));
    });
    m_stopDeadline.setSingleShot(true);
    connect(&m_stopDeadline, &QTimer::timeout, this, &EngineInstance::killUnstoppable);
    m_loadDeadline.setSingleShot(true);
    connect(&m_loadDeadline, &QTimer::timeout, this, &EngineInstance::killFrozenLoad);
    // Only a failed start ends the instance here; other errors are left to the finished handler.
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            handleEnd(QStringLiteral("the inference engine could not be started (%1: %2)")
                          .arg(m_executable, m_process.errorString()));
    });
}

EngineInstance::~EngineInstance()
{
    // The process's own destructor would still emit into this half-destroyed object.
    disconnect(&m_process, nullptr, this, nullptr);
    // Kills and waits up to a second, so the helper does not outlive this object.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

qint64 EngineInstance::processId() const
{
    return m_ended ? 0 : m_process.processId();
}

QCoro::Task<void> EngineInstance::start()
{
    // A fresh Completion per start; the local copy keeps it alive across the await. The deadline
    // is armed before starting, so a helper that never says "ready" is killed after the load
    // limit.
    m_ready = Completion<Unit>::create();
    m_started = true;
    auto ready = m_ready;
    armLoadDeadline();
    m_process.start(QIODevice::ReadWrite);
    co_await *ready;
}

QCoro::Task<void> EngineInstance::loadModel(QString path)
{
    if (m_ended)
        throw EngineProcessException(m_endReason);
    m_loaded = Completion<Unit>::create();
    auto loaded = m_loaded;
    // Stderr written during the load may again explain a failure.
    m_afterOwnStop = false;
    armLoadDeadline();
    send({{"cmd", "load"}, {"path", path.toStdString()}});
    co_await *loaded;
}

void EngineInstance::armLoadDeadline()
{
    m_loadDeadline.start(m_loadLimit);
}

void EngineInstance::killFrozenLoad()
{
    // Returns when nothing is waiting, so a timeout outliving its load kills nothing.
    const bool waiting = (m_ready && !m_ready->isDone()) || (m_loaded && !m_loaded->isDone());
    if (m_ended || !waiting)
        return;
    // A helper that stopped answering mid-load (hung in a native call, stopped) would keep every
    // caller of the loader waiting for ever.
    m_killReason = QStringLiteral("the inference engine did not load the model within %1 and was ended")
                       .arg(QString::number(m_loadLimit.count() / 1000.0) + QStringLiteral(" s"));
    m_process.kill();
}

std::shared_ptr<PieceStream> EngineInstance::generate(const QString &system, const QString &user,
                                                      const QString &grammar)
{
    if (m_ended)
        throw EngineProcessException(m_endReason, EngineProcessException::Reply::none);
    // Ids start at 1 and grow per generation; events carrying any other id are ignored.
    const qint64 id = m_nextRequestId++;
    m_active = PieceStream::create(id);
    m_activeHadPiece = false;
    m_afterOwnStop = false;
    nlohmann::json request{{"cmd", "generate"},
                           {"id", id},
                           {"system", system.toStdString()},
                           {"user", user.toStdString()},
                           {"max_tokens", maxNewTokens}};
    // An empty grammar is sent as JSON null.
    request["grammar"] = grammar.isEmpty() ? nlohmann::json(nullptr) : nlohmann::json(grammar.toStdString());
    send(request);
    return m_active;
}

void EngineInstance::stop(qint64 requestId)
{
    if (m_ended)
        return;
    send({{"cmd", "stop"}, {"id", requestId}});
    m_afterOwnStop = true;
    // Only the first stop of a generation sets the deadline; late pieces ask again.
    if (m_active && m_active->requestId() == requestId && !m_stopDeadline.isActive()) {
        m_stoppingId = requestId;
        m_stopDeadline.start(m_stopGrace);
    }
}

void EngineInstance::killUnstoppable()
{
    // Returns when the generation already ended or another one is now active, so only the one
    // asked to stop is killed.
    if (m_ended || !m_active || m_active->requestId() != m_stoppingId)
        return;
    // A helper that no longer reacts (stopped, hung in a native call) would hold its gate, its
    // memory and any unload waiting behind it for ever.
    m_killReason = QStringLiteral("the inference engine did not stop a generation within %1 and was ended")
                       .arg(QString::number(m_stopGrace.count() / 1000.0) + QStringLiteral(" s"));
    m_process.kill();
}

QCoro::Task<void> EngineInstance::shutdown()
{
    // Nothing to wait for when the helper never started or has already ended.
    if (!m_started || m_ended)
        co_return;
    m_shuttingDown = true;
    send({{"cmd", "unload"}});
    // Closing stdin gives the helper end-of-input after the unload request.
    m_process.closeWriteChannel();
    // `m_exited` fires in handleEnd; after a kill the finished handler still runs handleEnd, so
    // the second await completes.
    if (!co_await waitWithin(m_exited, exitGrace)) {
        logLine(QStringLiteral("Inference engine did not exit after unload; killing it"));
        m_process.kill();
        co_await *m_exited;
    }
}

void EngineInstance::send(const nlohmann::json &request)
{
    // Replacing invalid UTF-16 keeps the line valid JSON whatever the caller's text holds.
    std::string line = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line.push_back('\n');
    m_process.write(line.data(), qint64(line.size()));
}

void EngineInstance::readEvents()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype newline;
    // A partial line stays in m_pending until the rest of it arrives.
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(newline);
        m_pending.remove(0, newline + 1);
        if (line.trimmed().isEmpty())
            continue;
        // Parsing with exceptions off yields a discarded value instead of throwing on bad input.
        auto event = nlohmann::json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        if (event.is_discarded() || !event.is_object()) {
            logLine(QStringLiteral("Inference engine: unreadable event: ") + clipped(QString::fromUtf8(line)));
            continue;
        }
        handleEvent(event);
    }
}

void EngineInstance::readDiagnostics(bool final)
{
    m_pendingErr += m_process.readAllStandardError();
    // At the end, a last line without its newline (an abort message cut short) is a line too.
    if (final && !m_pendingErr.isEmpty() && !m_pendingErr.endsWith('\n'))
        m_pendingErr += '\n';
    qsizetype newline;
    while ((newline = m_pendingErr.indexOf('\n')) >= 0) {
        QString line = QString::fromUtf8(m_pendingErr.left(newline)).trimmed();
        m_pendingErr.remove(0, newline + 1);
        if (line.isEmpty())
            continue;
        // Lines written after a requested stop are kept but never counted as explaining.
        m_diagnostics.add(clipped(std::move(line)), !m_afterOwnStop);
    }
}

void EngineInstance::logRecentDiagnostics()
{
    for (const QString &line : m_diagnostics.report())
        logLine(QStringLiteral("Inference engine: ") + line);
}

void EngineInstance::handleEvent(const nlohmann::json &event)
{
    const QString name = text(event, "ev");
    if (name == QLatin1String("piece")) {
        // Pieces for an earlier, stopped request arrive late and are dropped.
        if (m_active && requestIdOf(event) == m_active->requestId()) {
            m_activeHadPiece = true;
            m_active->pushPiece(text(event, "text"));
        }
    } else if (name == QLatin1String("done")) {
        if (m_active && requestIdOf(event) == m_active->requestId()) {
            m_stopDeadline.stop();
            // m_active is cleared before finish runs, so anything reacting to the finish sees no
            // active generation.
            std::exchange(m_active, nullptr)->finish();
        }
    } else if (name == QLatin1String("error")) {
        const QString kind = text(event, "kind");
        const QString message = text(event, "message");
        auto id = requestIdOf(event);
        // An error goes to the active generation, then to a pending start, then to a pending load;
        // an unmatched one is only logged.
        if (m_active && id == m_active->requestId()) {
            m_stopDeadline.stop();
            std::exchange(m_active, nullptr)->fail(std::make_exception_ptr(EngineErrorException(kind, message)));
        } else if (m_ready && !m_ready->isDone()) {
            m_loadDeadline.stop();
            logRecentDiagnostics();
            m_ready->reject(std::make_exception_ptr(EngineErrorException(kind, message)));
        } else if (m_loaded && !m_loaded->isDone()) {
            m_loadDeadline.stop();
            logRecentDiagnostics();
            // Only kind "load" becomes ModelLoadException; any other kind stays an
            // EngineErrorException.
            m_loaded->reject(kind == QLatin1String("load")
                                 ? std::make_exception_ptr(ModelLoadException(message))
                                 : std::make_exception_ptr(EngineErrorException(kind, message)));
        } else {
            logLine(QStringLiteral("Inference engine error (") + kind + QStringLiteral("): ") + clipped(message));
        }
    } else if (name == QLatin1String("ready")) {
        m_loadDeadline.stop();
        if (m_ready)
            m_ready->resolve(Unit{});
    } else if (name == QLatin1String("loaded")) {
        m_loadDeadline.stop();
        // The helper reports "chatml" when it fell back to that template.
        m_fallbackTemplate = text(event, "template") == QLatin1String("chatml");
        if (m_loaded)
            m_loaded->resolve(Unit{});
    }
}

void EngineInstance::handleEnd(const QString &reason)
{
    // Both errorOccurred and finished can lead here; only the first call counts.
    if (m_ended)
        return;
    m_ended = true;
    m_stopDeadline.stop();
    m_loadDeadline.stop();
    // A shutdown this side asked for is neither logged nor reported with the process's exit
    // reason.
    if (m_shuttingDown) {
        m_endReason = QStringLiteral("the inference engine was shut down");
    } else {
        m_endReason = reason;
        logLine(QStringLiteral("Inference engine: ") + reason);
        logRecentDiagnostics();
    }
    const auto error = std::make_exception_ptr(EngineProcessException(m_endReason));
    if (m_ready)
        m_ready->reject(error);
    if (m_loaded)
        m_loaded->reject(error);
    if (m_active) {
        // Tells the waiter whether any text had already arrived, so work with no pieces can be run
        // again.
        const auto reply = m_activeHadPiece ? EngineProcessException::Reply::some : EngineProcessException::Reply::none;
        std::exchange(m_active, nullptr)->fail(std::make_exception_ptr(EngineProcessException(m_endReason, reply)));
    }
    // Wakes shutdown, which may be waiting on this latch.
    m_exited->fire();
}

} // namespace corvane
