#pragma once

#include "library/store_connection.h"

#include <QFuture>
#include <QPromise>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace corvane::store {

// The dedicated thread that owns the store's connection. Jobs run one at a time in the order
// they were posted, so statements never overlap and run in call order.
class Worker {
public:
    using Job = std::function<void(Connection &)>;
    // Called on the worker thread after a job whose writes changed tables, before the job's
    // future finishes (so a change notice posted from here reaches the UI thread first).
    using ChangeCallback = std::function<void(Tables)>;

    Worker(QString path, ChangeCallback onChanged);
    // Runs every job already posted, closes the connection and joins the thread.
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    void post(Job job);

    // While held, jobs are queued but none starts (one already running finishes); release()
    // runs them in order. Lets start-up keep the machine's cores for the first frame.
    // Destruction releases.
    void hold();
    void release();

    // Runs fn(sqlite3 *) -- or fn(Connection &), for jobs that need more of the connection than
    // its handle -- on the worker; the future holds its value or the exception it threw.
    // Awaited from the UI thread, the awaiting coroutine resumes there.
    template <typename T, typename F>
    QFuture<T> run(F fn)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        post([this, promise, fn = std::move(fn)](Connection &connection) mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    call(fn, connection);
                    reportChanges(connection);
                } else {
                    T value = call(fn, connection);
                    reportChanges(connection);
                    promise->addResult(std::move(value));
                }
            } catch (...) {
                connection.noteFailure(std::current_exception());
                reportChanges(connection);
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

private:
    template <typename F>
    static decltype(auto) call(F &fn, Connection &connection)
    {
        if constexpr (std::is_invocable_v<F &, Connection &>)
            return fn(connection);
        else
            return fn(connection.db());
    }
    void loop();
    void reportChanges(Connection &connection);

    QString m_path;
    ChangeCallback m_onChanged;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    bool m_held = false;
    std::thread m_thread;
};

} // namespace corvane::store
