#pragma once

#include "core/installed_model.h"
#include "inference/cancellation_token.h"
#include "inference/engine_instance.h"
#include "inference/generation_gate.h"
#include "inference/inference_exceptions.h"
#include "inference/piece_stream.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// The adapter between the application and the local inference engine. Everything here runs on
// the UI thread; asynchronous operations are QCoro tasks whose failures are the exceptions of
// inference_exceptions.h, rethrown at co_await. Time limits are in milliseconds.
//
// The engine itself runs in `corvane-engine` helper processes (one per engine instance), so a
// model never lives in this process and an engine crash only fails the requests on it.
namespace corvane {

// A model that the loader made available: the record it was loaded from and the engine
// instance holding it (opaque outside this layer).
struct LoadedModel {
    InstalledModel record;
    EngineHandle handle;
};

class ModelEngine {
public:
    virtual ~ModelEngine() = default;
    // Creates an engine instance and loads the record's GGUF file into it with the engine's
    // default settings. Engine errors propagate (ModelLoadException, EngineProcessException).
    virtual QCoro::Task<EngineHandle> load(InstalledModel record) = 0;
    // Waits until no generation is queued or running on the instance, then frees it.
    // No time limit of its own.
    virtual QCoro::Task<void> unload(EngineHandle instance) = 0;
};

// Runs each instance in its own helper process: the program named by the CORVANE_ENGINE
// environment variable, else `corvane-engine` beside the application's executable (a build), else
// the installed one in ../libexec/corvane/ from it.
class LlamaModelEngine : public ModelEngine {
public:
    QCoro::Task<EngineHandle> load(InstalledModel record) override;
    QCoro::Task<void> unload(EngineHandle instance) override;

    static QString enginePath();
    // The helper for an application executable in `applicationDir` (the rule above, without the
    // environment variable).
    static QString enginePathFor(const QString &applicationDir);
    // The stop grace of the instances loaded from now on (EngineInstance::defaultStopGrace).
    void setStopGrace(std::chrono::milliseconds grace) { m_stopGrace = grace; }
    // The load limit of the instances loaded from now on (EngineInstance::defaultLoadLimit).
    void setLoadLimit(std::chrono::milliseconds limit) { m_loadLimit = limit; }

private:
    std::chrono::milliseconds m_stopGrace = EngineInstance::defaultStopGrace;
    std::chrono::milliseconds m_loadLimit = EngineInstance::defaultLoadLimit;
    // Models already reported as having a chat template the helper does not recognise: the
    // line is written once per model, not at every reload.
    QSet<QString> m_fallbackTemplateLogged;
};

// Called on the UI thread with each non-empty piece of generated text.
using TokenCallback = std::function<void(const QString &piece)>;
// Starts the generation and gives its stream; may throw.
using StartAction = std::function<std::shared_ptr<PieceStream>()>;
// Asks the engine to stop the running generation.
using StopAction = std::function<void()>;

class InferenceRunner {
public:
    virtual ~InferenceRunner() = default;
    // One chat-style generation (fresh chat: `system`, then one user message) under the gate of
    // `instance`, constrained by `grammar` (GBNF; its root rule is always "root", `rootRule` is
    // accepted for the callers' sake). Gives the concatenation of all pieces. Throws
    // CancellationException, InferenceTimeoutException, or the engine's error.
    virtual QCoro::Task<QString> run(CancellationToken token, QString grammar, QString rootRule,
                                     EngineHandle instance, QString system,
                                     std::chrono::milliseconds timeout, QString user,
                                     TokenCallback onToken = {}) = 0;
};

class LlamaInferenceRunner : public InferenceRunner {
public:
    QCoro::Task<QString> run(CancellationToken token, QString grammar, QString rootRule,
                             EngineHandle instance, QString system, std::chrono::milliseconds timeout,
                             QString user, TokenCallback onToken = {}) override;
};

// Stands in when no inference engine is available: every run fails at once with
// PendingInferenceEngineException.
class PendingInferenceRunner : public InferenceRunner {
public:
    QCoro::Task<QString> run(CancellationToken token, QString grammar, QString rootRule,
                             EngineHandle instance, QString system, std::chrono::milliseconds timeout,
                             QString user, TokenCallback onToken = {}) override;
};

// The sequence every generation goes through: acquire the gate (bounded by `timeout`), start,
// then collect. A token cancelled by the time the gate is held fails with CancellationException
// without starting. A start that throws releases the gate and passes the error on.
QCoro::Task<QString> generateExclusively(CancellationToken token, std::shared_ptr<GenerationGate> gate,
                                         TokenCallback onToken, StartAction start, StopAction stop,
                                         std::chrono::milliseconds timeout);

// Gathers the stream into one text under the time limit (counted from this call) and the token.
// A timeout or cancellation fails the result at once and asks the engine to stop, but the gate
// is released only when the stream really ends; pieces arriving after that are dropped and each
// asks for another stop. A token cancelled before the call is treated the same way, since the
// stream has been started. If `onToken` throws, the generation is abandoned with that error.
QCoro::Task<QString> collect(std::shared_ptr<PieceStream> stream, CancellationToken token,
                             ReleaseAction release, TokenCallback onToken, StopAction stop,
                             std::chrono::milliseconds timeout);

} // namespace corvane
