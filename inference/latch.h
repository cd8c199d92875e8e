#pragma once

#include "core/result.h"

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// Resumes a suspended coroutine from the UI thread's event loop instead of from the code that
// woke it. Waking code is often a process or timer handler; resuming inline would let the woken
// caller destroy that handler's object while it is still on the stack.
void resumeLater(std::coroutine_handle<> handle);

// A one-shot event: it fires once and stays fired. UI thread only. Shared by std::shared_ptr
// so that a waiter and the code that fires it need not know each other's lifetime.
class Latch {
public:
    using Subscription = quint64;

    static std::shared_ptr<Latch> create(bool fired = false);

    bool isFired() const { return m_fired; }
    // Fires the event; true when this call fired it, false when it had already fired.
    bool fire();

    // `listener` runs synchronously inside fire(); if the event has already fired it runs at once
    // and 0 is returned. Listeners do bookkeeping only; coroutines are resumed through resumeLater.
    Subscription subscribe(std::function<void()> listener);
    void unsubscribe(Subscription subscription);

    // `co_await *latch` suspends until the event has fired (no suspension when it already has).
    auto operator co_await()
    {
        struct Awaiter {
            Latch &latch;
            bool await_ready() const noexcept { return latch.isFired(); }
            void await_suspend(std::coroutine_handle<> handle)
            {
                latch.subscribe([handle] { resumeLater(handle); });
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    explicit Latch(bool fired) : m_fired(fired) {}

    bool m_fired;
    Subscription m_nextSubscription = 1;
    std::vector<std::pair<Subscription, std::function<void()>>> m_listeners;
};

// A one-shot result: completed once with a value or an error; every waiter gets the same
// outcome (values are copied out). Later completions are ignored. UI thread only.
template <typename T>
class Completion {
public:
    static std::shared_ptr<Completion> create() { return std::shared_ptr<Completion>(new Completion); }

    bool isDone() const { return m_done->isFired(); }
    Latch &done() { return *m_done; }

    bool resolve(T value)
    {
        if (isDone())
            return false;
        m_value = std::move(value);
        return m_done->fire();
    }
    bool reject(std::exception_ptr error)
    {
        if (isDone())
            return false;
        m_error = std::move(error);
        return m_done->fire();
    }

    // Only valid once done: the value, or the error rethrown.
    T take() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return *m_value;
    }

    auto operator co_await()
    {
        struct Awaiter {
            Completion &completion;
            bool await_ready() const noexcept { return completion.isDone(); }
            void await_suspend(std::coroutine_handle<> handle)
            {
                completion.done().subscribe([handle] { resumeLater(handle); });
            }
            T await_resume() const { return completion.take(); }
        };
        return Awaiter{*this};
    }

private:
    Completion() : m_done(Latch::create()) {}

    std::shared_ptr<Latch> m_done;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

// Waits until `latch` has fired or `limit` has passed, whichever is first; true when it fired.
QCoro::Task<bool> waitWithin(std::shared_ptr<Latch> latch, std::chrono::milliseconds limit);

} // namespace corvane
