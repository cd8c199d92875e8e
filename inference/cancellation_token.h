#pragma once

#include "inference/latch.h"

#include <memory>

namespace corvane {

// One per request, made by whoever starts the request. Copies share one latch, so the caller
// keeps a copy to cancel while the adapter holds another to watch. UI thread only.
class CancellationToken {
public:
    CancellationToken() : m_cancelled(Latch::create()) {}

    // Fires the cancelled event; a second call does nothing.
    void cancel() { m_cancelled->fire(); }
    bool isCancelled() const { return m_cancelled->isFired(); }
    // The awaitable "cancelled" event; `co_await token.cancelled()` also subscribes to it.
    Latch &cancelled() const { return *m_cancelled; }

private:
    std::shared_ptr<Latch> m_cancelled;
};

} // namespace corvane
