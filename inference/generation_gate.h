#pragma once

#include "inference/cancellation_token.h"
#include "inference/latch.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

class EngineInstance;

// Gives the gate back; calling it more than once is harmless.
using ReleaseAction = std::function<void()>;

// Lets one generation at a time run on one engine instance: a chain of one-shot events in call
// order, no locks. UI thread only.
class GenerationGate {
public:
    GenerationGate() : m_tail(Latch::create(true)) {}

    // Fires when the latest holder or queued waiter is done; a new gate's tail has already fired.
    std::shared_ptr<Latch> tail() const { return m_tail; }

    // Waits for every earlier holder, at most `timeout`. Throws CancellationException when the
    // token is cancelled first, InferenceTimeoutException(timeout) when the limit runs out; a
    // failed waiter still keeps the queue behind it waiting for the real holder.
    QCoro::Task<ReleaseAction> acquire(CancellationToken token, std::chrono::milliseconds timeout);

    // The "generationGate" table: the gate of an engine instance, created on first use. The
    // table does not keep the instance alive and drops the gate when the instance is destroyed.
    static std::shared_ptr<GenerationGate> forInstance(EngineInstance *instance);
    // The gate of an instance if one was ever created, else null.
    static std::shared_ptr<GenerationGate> find(EngineInstance *instance);

private:
    std::shared_ptr<Latch> m_tail;
};

} // namespace corvane
