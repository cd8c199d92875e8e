#pragma once

#include "core/result.h"
#include "inference/diagnostic_tail.h"
#include "inference/latch.h"
#include "inference/piece_stream.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace corvane {

// One loaded engine instance: a running `corvane-engine` helper process and the client side of
// its line protocol (docs/engine-protocol.md). The model lives in the helper, never in this
// process; ending the helper frees it completely. UI thread only.
//
// Reached by everyone else only as an opaque EngineHandle (shared ownership; deletion is
// deferred to the event loop because the last owner may let go inside one of the process's
// signals).
class EngineInstance : public QObject {
    Q_OBJECT
public:
    // How long the helper may take to end a generation it was asked to stop before it is killed.
    static constexpr std::chrono::milliseconds defaultStopGrace{5000};
    // How long starting the helper and loading a model may take before the helper is taken for
    // frozen, killed and the load failed. Generous: a large model on a slow disk takes a while.
    static constexpr std::chrono::milliseconds defaultLoadLimit{300000};

    explicit EngineInstance(QString executable, QObject *parent = nullptr);
    ~EngineInstance() override;

    // Starts the helper and waits for its "ready". Throws EngineProcessException when it cannot
    // start or ends first, EngineErrorException when it reports an incomplete runtime.
    QCoro::Task<void> start();
    // Loads the GGUF file at `path` with the engine's default settings and waits for "loaded".
    // Throws ModelLoadException with the helper's message, or EngineProcessException (also when
    // the load limit passes; the helper is then killed).
    QCoro::Task<void> loadModel(QString path);

    // Starts one generation with the fixed settings; the pieces arrive on the returned stream,
    // which also reports the end or an error (EngineErrorException, or EngineProcessException
    // when the helper dies). An empty grammar means none. Throws EngineProcessException at once
    // when the helper is not running.
    std::shared_ptr<PieceStream> generate(const QString &system, const QString &user, const QString &grammar);
    // Asks the helper to stop the generation with that id; ignored when it is not running. A
    // helper that has not ended that generation within the stop grace is killed, which fails
    // the generation and everything later on this instance with EngineProcessException.
    void stop(qint64 requestId);
    void setStopGrace(std::chrono::milliseconds grace) { m_stopGrace = grace; }
    void setLoadLimit(std::chrono::milliseconds limit) { m_loadLimit = limit; }

    // Asks the helper to unload and exit, and waits until it has (killing it if it lingers).
    // Never throws; completes at once when the helper has already ended.
    QCoro::Task<void> shutdown();

    bool isRunning() const { return !m_ended; }
    // True once a model is loaded whose chat template the helper does not recognise (or which
    // has none): its prompts are then formatted as ChatML, which the model may not follow.
    bool usesFallbackTemplate() const { return m_fallbackTemplate; }
    // The helper's process id, or 0 when it is not running.
    qint64 processId() const;

private:
    void readEvents();
    void readDiagnostics(bool final = false);
    void armLoadDeadline();
    void killFrozenLoad();
    void handleEvent(const nlohmann::json &event);
    void handleEnd(const QString &reason);
    void send(const nlohmann::json &request);
    void logRecentDiagnostics();
    void killUnstoppable();

    QString m_executable;
    QProcess m_process;
    QByteArray m_pending;
    QByteArray m_pendingErr;
    std::shared_ptr<Completion<Unit>> m_ready;
    std::shared_ptr<Completion<Unit>> m_loaded;
    std::shared_ptr<Latch> m_exited = Latch::create();
    std::shared_ptr<PieceStream> m_active;
    qint64 m_nextRequestId = 1;
    std::chrono::milliseconds m_stopGrace = defaultStopGrace;
    QTimer m_stopDeadline;
    qint64 m_stoppingId = 0;
    std::chrono::milliseconds m_loadLimit = defaultLoadLimit;
    QTimer m_loadDeadline;
    // Whether the running generation has given a piece: work that got none before the helper
    // ended can be run again elsewhere.
    bool m_activeHadPiece = false;
    // Set from a stop this side asked for until the next request: what the helper writes then
    // (an aborted evaluation) is the stop's doing and explains no later failure.
    bool m_afterOwnStop = false;
    // Why the helper ended, given to every later request on this instance.
    QString m_endReason;
    // Set when this side killed the helper, to report why instead of the bare signal.
    QString m_killReason;
    bool m_started = false;
    bool m_ended = false;
    bool m_shuttingDown = false;
    bool m_fallbackTemplate = false;
    // The helper's stderr, written to the log only when something goes wrong, since a healthy
    // load prints hundreds of lines.
    DiagnosticTail m_diagnostics;
};

using EngineHandle = std::shared_ptr<EngineInstance>;

} // namespace corvane
