#pragma once

#include "core/observable.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// What one run of a live list's query delivers.
template <typename T>
struct LiveRows {
    // Without changedIds: the whole list. With them: only the rows among changedIds that
    // belong in the list now, as they are now; a changed id without a row here has left it.
    QList<T> rows;
    // Ascending, without repeats.
    std::optional<std::vector<qint64>> changedIds;
};

// A live list of the store: an observable value that runs its query when first started and
// runs it again, emitting the fresh result through changed(), after every change to the table
// it reads. Owned by AppDatabase and shared by all its listeners. UI thread only.
//
// Changes that arrive while a query is in flight are folded into one more run after it, so a
// burst of writes costs one query more, not one per write; every emission reflects all changes
// made before it was computed.
//
// A list with a patch function lets its query answer with the changed rows only; the patch
// builds the new list from the current one and those rows, so one use of one prompt costs a
// read of one row instead of the whole library. The query is asked for the whole list when
// there is nothing to patch (first run, after an error).
template <typename T>
class LiveList : public AsyncValue<QList<T>> {
public:
    // whole: the answer must be the whole list.
    using Query = std::function<QFuture<LiveRows<T>>(bool whole)>;
    // The list after the changes, from the current list and a partial answer.
    using Patch = std::function<QList<T>(const QList<T> &current, const LiveRows<T> &changes)>;

    LiveList(Query query, QObject *parent, Patch patch = {})
        : AsyncValue<QList<T>>(parent), m_query(std::move(query)), m_patch(std::move(patch))
    {
    }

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
        const bool whole = !m_patch || !this->hasValue();
        auto *watcher = new QFutureWatcher<LiveRows<T>>(this);
        QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_inFlight = false;
            bool again = std::exchange(m_dirty, false);
            try {
                LiveRows<T> answer = watcher->result();
                if (!answer.changedIds)
                    this->setValue(std::move(answer.rows));
                else if (this->hasValue())
                    this->setValue(m_patch(this->value(), answer));
                else
                    again = true; // nothing to patch any more: the next run reads everything
            } catch (...) {
                this->setError(std::current_exception());
            }
            if (again && !m_inFlight)
                run();
        });
        watcher->setFuture(m_query(whole));
    }

    Query m_query;
    Patch m_patch;
    bool m_started = false;
    bool m_inFlight = false;
    bool m_dirty = false;
};

} // namespace corvane
