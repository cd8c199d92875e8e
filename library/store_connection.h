#pragma once

#include <QFlags>
#include <QString>

#include <deque>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

namespace corvane::store {

enum class Table { Prompts = 0x1, Folders = 0x2 };
Q_DECLARE_FLAGS(Tables, Table)

// The store's one SQLite connection. Lives on and is used only by the store's worker thread.
//
// Durability: the file runs in WAL mode with synchronous=FULL. A commit is on disk (fsync of the
// WAL) before the operation reports success, so a killed process -- and even a power loss --
// keeps every committed row, and an interrupted write is rolled back from the WAL on the next
// open. WAL (not a rollback journal) because the prompt server of the AI tools opens the same
// file from another process: its reads then never block our writes. WAL needs the "-wal" and
// "-shm" files beside the database and a local file system, as the per-user data directory is.
class Connection {
public:
    explicit Connection(QString path);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // The open handle. The first call opens, configures and upgrades the file. If that fails
    // for a reason of the moment (busy past the timeout, cannot open, I/O), the call throws and
    // the next one tries again; if the file is unusable (not a database, damaged schema, a
    // failed upgrade), this and every later call throws the same error and the file is never
    // touched again.
    sqlite3 *db();

    // A damaged file: once an operation meets SQLITE_CORRUPT or SQLITE_NOTADB (noteFailure),
    // or the check before an upgrade or the switch to WAL finds damage, the connection writes
    // nothing more for the rest of the run -- SQLite refuses writes and closing does not
    // checkpoint -- so the file stays as it is; reads go on where they still can.
    // checkWritable throws a StoreError saying so, for every write operation to call first.
    void noteFailure(std::exception_ptr error);
    void checkWritable() const;
    // The tables that writes since the last call changed (recorded by SQLite's update hook).
    Tables takeChangedTables();

    // Rows of prompts written through this connection (inserted, updated or deleted, also by
    // SQLite itself through a foreign key), counted from the start of the run: the current count,
    // and the ids written after count `since`, ascending without repeats -- none when the record
    // no longer reaches back that far. Writes that rolled back are counted too; re-reading their
    // rows finds them as they are.
    quint64 promptWrites() const { return m_promptWrites; }
    std::optional<std::vector<qint64>> promptsWrittenSince(quint64 since) const;

    // The pages of the file that reads mapped stop counting in this process's memory, and the
    // page cache gives back what it holds; the next read maps the file again and touches only
    // the pages it needs. Does nothing before the file is open.
    void releaseReadPages();

    void close();

private:
    void open();
    void configure();
    void markDamaged(const QString &reason);
    static void onRowChanged(void *self, int operation, const char *database, const char *table,
                             long long rowId);

    QString m_path;
    sqlite3 *m_db = nullptr;
    std::exception_ptr m_openFailure;
    QString m_lastOpenFailure;
    std::optional<QString> m_damage;
    Tables m_changed;
    quint64 m_promptWrites = 0;
    // The latest writes to prompts: (count after the write, row id), oldest first.
    std::deque<std::pair<quint64, qint64>> m_promptLog;
};

// Whether the error is SQLite finding the file damaged (SQLITE_CORRUPT, SQLITE_NOTADB).
bool isDamage(std::exception_ptr error);

} // namespace corvane::store

Q_DECLARE_OPERATORS_FOR_FLAGS(corvane::store::Tables)
