#pragma once

#include "core/observable.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QList>

#include <functional>
#include <utility>

namespace corvane {

// A live list of the store: an observable value that runs its query when first started and
// runs it again, emitting the fresh result through changed(), after every change to the table
// it reads. Owned by AppDatabase and shared by all its listeners. UI thread only.
//
// Changes that arrive while a query is in flight are folded into one more run after it, so a
// burst of writes costs one query more, not one per write; every emission reflects all changes
// made before it was computed.
template <typename T>
class LiveList : public AsyncValue<QList<T>> {
public:
    using Query = std::function<QFuture<QList<T>>()>;

    LiveList(Query query, QObject *parent) : AsyncValue<QList<T>>(parent), m_query(std::move(query)) {}

    // Starts the list: the first call runs the query; later calls do nothing. Connect to
    // changed() first, then start.
    void start()
    {
        if (m_started)
            return;
        m_started = true;
        run();
    }
    bool isStarted() const { return m_started; }

    // The table this list reads changed; a started list runs its query again.
    void invalidate()
    {
        if (!m_started)
            return;
        if (m_inFlight)
            m_dirty = true;
        else
            run();
    }

private:
    void run()
    {
        m_inFlight = true;
        auto *watcher = new QFutureWatcher<QList<T>>(this);
        QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_inFlight = false;
            const bool again = std::exchange(m_dirty, false);
            try {
                this->setValue(watcher->result());
            } catch (...) {
                this->setError(std::current_exception());
            }
            if (again && !m_inFlight)
                run();
        });
        watcher->setFuture(m_query());
    }

    Query m_query;
    bool m_started = false;
    bool m_inFlight = false;
    bool m_dirty = false;
};

} // namespace corvane
