#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>

#include <memory>

namespace corvane {

// A value that arrives once, later, and can be awaited by any number of coroutines
// (`co_await shot.future()`). The first completion wins; later ones are ignored. Awaiting
// resumes from the event loop, never inside the call that completed it, and does not depend on
// the object that completed it staying alive.
template <typename T>
class OneShot {
public:
    OneShot() : m_state(std::make_shared<State>())
    {
        m_state->promise.start();
        m_state->future = m_state->promise.future();
    }

    // False when it was already complete.
    bool complete(T value) const
    {
        if (m_state->done)
            return false;
        m_state->done = true;
        m_state->promise.addResult(std::move(value));
        m_state->promise.finish();
        return true;
    }
    bool isDone() const { return m_state->done; }
    QFuture<T> future() const { return m_state->future; }
    // Waits for the value; the wait keeps the shared state alive, so it always ends once the
    // value is set.
    QCoro::Task<T> wait() const
    {
        const OneShot keep = *this;
        co_return co_await keep.future();
    }

private:
    struct State {
        QPromise<T> promise;
        QFuture<T> future;
        bool done = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace corvane
