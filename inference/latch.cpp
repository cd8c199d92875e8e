/*
 * Implements the one-shot latch as a list of listeners with increasing ids, resumption of
 * coroutines on a later event-loop turn, and a bounded wait. The bounded wait races the watched
 * latch against a timer through a second latch.
 */
#include "inference/latch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace corvane {

void resumeLater(std::coroutine_handle<> handle)
{
    // This is posted to the application object, so it needs a QCoreApplication and runs on that
    // object's thread at a later turn.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

std::shared_ptr<Latch> Latch::create(bool fired)
{
    return std::shared_ptr<Latch>(new Latch(fired));
}

bool Latch::fire()
{
    if (m_fired)
        return false;
    m_fired = true;
    // A listener may subscribe or unsubscribe others, so work on a detached list.
    auto listeners = std::exchange(m_listeners, {});
    for (auto &entry : listeners)
        entry.second();
    return true;
}

Latch::Subscription Latch::subscribe(std::function<void()> listener)
{
    if (m_fired) {
        listener();
        // Pending ids start at 1, so 0 can safely mean nothing to unsubscribe.
        return 0;
    }
    Subscription id = m_nextSubscription++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void Latch::unsubscribe(Subscription subscription)
{
    if (subscription == 0)
        return;
    std::erase_if(m_listeners, [subscription](const auto &entry) { return entry.first == subscription; });
}

QCoro::Task<bool> waitWithin(std::shared_ptr<Latch> latch, std::chrono::milliseconds limit)
{
    if (latch->isFired())
        co_return true;
    auto either = Latch::create();
    // A zero limit still waits one event-loop turn for the timer.
    auto subscription = latch->subscribe([either] { either->fire(); });
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [either] { either->fire(); });
    timer.start(limit);
    co_await *either;
    // Removing the listener keeps a later firing of latch from touching the discarded either.
    latch->unsubscribe(subscription);
    // The result is read from latch itself, so a latch that fires after the timer but before the
    // resumption still gives true.
    co_return latch->isFired();
}

} // namespace corvane
