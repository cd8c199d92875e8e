#pragma once

#include "models/sha256.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace corvane {

// Appends downloaded chunks to a partial file and feeds them to its digest on a thread of its
// own. A write that blocks (the kernel throttling a writer that outruns the disk can stall for
// a few hundred milliseconds) then never holds up the window, and hashing overlaps receiving.
//
// The owner pushes chunks in file order from the UI thread. The first failed write stops the
// rest and trims the file back to what was hashed, so a later resume stays exact.
//
// `wake` runs on the UI thread (queued to `context`) when the backlog has drained below half of
// `maxPendingBytes` while the owner was told to wait, and when a write fails.
class PartialFileWriter {
public:
    PartialFileWriter(QObject *context, std::function<void()> wake, qint64 maxPendingBytes);
    ~PartialFileWriter();
    PartialFileWriter(const PartialFileWriter &) = delete;
    PartialFileWriter &operator=(const PartialFileWriter &) = delete;

    // UI thread, while idle. `hasher` must already hold the digest of the file's current
    // content (or be empty with `truncate`); it is updated on the writer thread until close().
    bool open(const QString &path, bool truncate, Sha256 *hasher, QString *error);
    bool isOpen() const { return m_hasher != nullptr; }

    // False when the backlog is full: stop reading and wait for `wake`.
    bool hasRoom();
    void push(QByteArray chunk);

    // Waits (off the UI thread) until every pushed chunk is written, then closes the file.
    // Afterwards failure() tells whether all of them reached the disk.
    QCoro::Task<void> close();
    std::optional<QString> failure();

private:
    void loop();

    QObject *m_context;
    std::function<void()> m_wake;
    const qint64 m_maxPending;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    qint64 m_pending = 0;
    bool m_writing = false;
    bool m_ownerWaiting = false;
    bool m_quit = false;
    std::optional<QString> m_failure;

    QFile m_file;
    Sha256 *m_hasher = nullptr;
    std::thread m_thread;
};

} // namespace corvane
