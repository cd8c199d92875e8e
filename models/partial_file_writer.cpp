#include "models/partial_file_writer.h"

#include <QCoro/QCoroFuture>
#include "models/off_thread.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace corvane {

PartialFileWriter::PartialFileWriter(QObject *context, std::function<void()> wake, qint64 maxPendingBytes)
    : m_context(context),
      m_wake(std::move(wake)),
      m_maxPending(maxPendingBytes),
      m_thread([this] { loop(); })
{
}

PartialFileWriter::~PartialFileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        // What is still queued is dropped: the file keeps a clean prefix of what was hashed.
        m_queue.clear();
        m_pending = 0;
    }
    m_changed.notify_all();
    m_thread.join();
    if (m_file.isOpen())
        m_file.close();
}

bool PartialFileWriter::open(const QString &path, bool truncate, Sha256 *hasher, QString *error)
{
    std::lock_guard lock(m_mutex);
    m_failure.reset();
    m_file.setFileName(path);
    // Unbuffered: a full disk shows up at the write that hits it, and a killed process leaves
    // exactly the bytes that were hashed.
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    mode |= truncate ? QIODevice::Truncate : QIODevice::Append;
    if (!m_file.open(mode)) {
        *error = m_file.errorString();
        return false;
    }
    m_hasher = hasher;
    return true;
}

bool PartialFileWriter::hasRoom()
{
    std::lock_guard lock(m_mutex);
    if (m_pending < m_maxPending)
        return true;
    m_ownerWaiting = true;
    return false;
}

void PartialFileWriter::push(QByteArray chunk)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_failure || !m_hasher)
            return;
        m_pending += chunk.size();
        m_queue.push_back(std::move(chunk));
    }
    m_changed.notify_all();
}

QCoro::Task<void> PartialFileWriter::close()
{
    co_await runOffUiThread([this] {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.empty() && !m_writing; });
        // The file is renamed to its final name once verified; its data must be on the disk
        // before that name can be, or a power loss could leave the name over unwritten blocks.
        if (m_file.isOpen() && ::fsync(m_file.handle()) != 0 && !m_failure)
            m_failure = QString::fromLocal8Bit(std::strerror(errno));
    });
    std::lock_guard lock(m_mutex);
    if (m_file.isOpen())
        m_file.close();
    m_hasher = nullptr;
}

std::optional<QString> PartialFileWriter::failure()
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void PartialFileWriter::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit)
            return;
        QByteArray chunk = std::move(m_queue.front());
        m_queue.pop_front();
        m_writing = true;
        lock.unlock();

        const qint64 written = m_file.write(chunk.constData(), chunk.size());
        // Bytes that did reach the disk before a failure are kept and hashed: a resume then
        // asks only for the rest.
        if (written > 0)
            m_hasher->update(chunk.constData(), written);
        const bool failed = written != chunk.size();
        QString error;
        if (failed) {
            error = m_file.errorString();
            m_file.resize(m_hasher->length());
        }

        lock.lock();
        m_writing = false;
        m_pending -= chunk.size();
        bool wake = false;
        if (failed && !m_failure) {
            m_failure = error;
            m_queue.clear();
            m_pending = 0;
            wake = true;
        }
        if (m_ownerWaiting && m_pending <= m_maxPending / 2) {
            m_ownerWaiting = false;
            wake = true;
        }
        m_changed.notify_all();
        if (wake)
            QMetaObject::invokeMethod(m_context, m_wake, Qt::QueuedConnection);
    }
}

} // namespace corvane
