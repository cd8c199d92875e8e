#include "library/store_worker.h"

namespace corvane::store {

Worker::Worker(QString path, ChangeCallback onChanged)
    : m_path(std::move(path)), m_onChanged(std::move(onChanged)), m_thread([this] { loop(); })
{
}

Worker::~Worker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void Worker::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void Worker::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void Worker::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_wake.notify_one();
}

void Worker::loop()
{
    Connection connection(m_path);
    for (;;) {
        Job job;
        bool idle = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || (!m_held && !m_jobs.empty()); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            idle = m_jobs.empty();
        }
        job(connection);
        // Most reads scan the whole table (there is no index on the list's order), so the map
        // would keep every page of the file resident for good; a burst of jobs shares one map.
        if (idle)
            connection.releaseReadPages();
    }
}

void Worker::reportChanges(Connection &connection)
{
    const Tables changed = connection.takeChangedTables();
    if (changed && m_onChanged)
        m_onChanged(changed);
}

} // namespace corvane::store
