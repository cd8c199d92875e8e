/*
 * Keeps one gate per engine instance in a process-wide table and hands the gate out by chaining
 * one-shot latches. Each acquire swaps its own latch in as the tail, waits for the one it
 * replaced, and releases by firing its own. A waiter that fails by cancellation or timeout links
 * its latch to the one before it, so callers queued behind still wait for the earlier holder. An
 * instance's table entry is removed when the instance emits destroyed.
 */
#include "inference/generation_gate.h"

#include "inference/engine_instance.h"
#include "inference/inference_exceptions.h"

#include <QHash>
#include <QTimer>

namespace corvane {

namespace {
// The function-local static is built on first call and keyed by raw pointer, so it holds gates but
// never instances.
QHash<const EngineInstance *, std::shared_ptr<GenerationGate>> &generationGate()
{
    static QHash<const EngineInstance *, std::shared_ptr<GenerationGate>> table;
    return table;
}
} // namespace

std::shared_ptr<GenerationGate> GenerationGate::forInstance(EngineInstance *instance)
{
    auto &table = generationGate();
    auto it = table.find(instance);
    if (it != table.end())
        return *it;
    auto gate = std::make_shared<GenerationGate>();
    table.insert(instance, gate);
    // The pointer is captured only as a key; once the entry is removed, a later forInstance for
    // the same address creates a fresh gate.
    QObject::connect(instance, &QObject::destroyed, [instance] { generationGate().remove(instance); });
    return gate;
}

std::shared_ptr<GenerationGate> GenerationGate::find(EngineInstance *instance)
{
    // QHash::value gives a default-constructed, null shared_ptr for an absent key.
    return generationGate().value(instance);
}

QCoro::Task<ReleaseAction> GenerationGate::acquire(CancellationToken token, std::chrono::milliseconds timeout)
{
    // Taking the tail before waiting queues callers strictly in call order.
    auto previous = m_tail;
    // The next caller will wait on this latch, which fires when this caller releases.
    auto mine = Latch::create();
    m_tail = mine;

    auto outcome = Completion<Unit>::create();
    // When previous has already fired, the listener runs at once and outcome is resolved before
    // the timer could start.
    auto onPrevious = previous->subscribe([outcome] { outcome->resolve(Unit{}); });
    auto onCancel = token.cancelled().subscribe(
        [outcome] { outcome->reject(std::make_exception_ptr(CancellationException())); });
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [outcome, timeout] {
        outcome->reject(std::make_exception_ptr(InferenceTimeoutException(timeout)));
    });
    // Whichever of previous, cancellation or timer completes outcome first wins; Completion
    // ignores the later ones.
    if (!outcome->isDone())
        timer.start(timeout);

    std::exception_ptr failure;
    try {
        co_await *outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    // Dropping the listeners stops a later cancel or release of previous from reaching this
    // outcome.
    timer.stop();
    previous->unsubscribe(onPrevious);
    token.cancelled().unsubscribe(onCancel);

    if (failure) {
        // If A holds the gate, B times out and C waits on B's latch, then B's latch fires only
        // when A's does, so C cannot start while A runs.
        previous->subscribe([mine] { mine->fire(); });
        std::rethrow_exception(failure);
    }
    // Latch::fire returns false after the first call, so calling the action again does nothing.
    co_return [mine] { mine->fire(); };
}

} // namespace corvane
