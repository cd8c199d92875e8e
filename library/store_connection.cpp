#include "library/store_connection.h"

#include "core/log.h"
#include "library/sqlite_statement.h"
#include "library/store_error.h"
#include "library/store_schema.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace corvane::store {

namespace {

// Waits this long for another process (the prompt server) that holds the write lock.
constexpr int kBusyTimeoutMs = 5000;
// Row writes to prompts remembered for live lists; a list further behind reads everything.
constexpr size_t kPromptLogSize = 4096;

void configure(sqlite3 *db)
{
    sqlite::check(db, sqlite3_extended_result_codes(db, 1));
    sqlite::check(db, sqlite3_busy_timeout(db, kBusyTimeoutMs));
    // Reads the schema before anything writes, so a file that is not a database (or whose
    // schema is damaged) fails here and stays exactly as it is on disk.
    sqlite::exec(db, "SELECT count(*) FROM sqlite_master");
    sqlite::exec(db, "PRAGMA synchronous = FULL");
    // Reads the file through a memory map instead of a copy per page: a full read of a large
    // library spends less than half the time in SQLite that way. A map only turns I/O errors
    // into signals on file systems that can fail under it, and the per-user data directory is
    // local. Larger files read their remainder the ordinary way.
    sqlite::exec(db, "PRAGMA mmap_size = 268435456");
    sqlite::exec(db, "PRAGMA foreign_keys = ON");
    // Upgrades run before the switch to WAL: in a file still in rollback-journal mode, a failed
    // upgrade then leaves every byte of the user's file as it was.
    prepareSchema(db);
    sqlite::exec(db, "PRAGMA journal_mode = WAL");
}

} // namespace

Connection::Connection(QString path) : m_path(std::move(path)) {}

Connection::~Connection()
{
    close();
}

sqlite3 *Connection::db()
{
    if (m_openFailure)
        std::rethrow_exception(m_openFailure);
    if (!m_db)
        open();
    return m_db;
}

void Connection::open()
{
    try {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        sqlite3 *db = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        m_db = db; // sqlite3_open_v2 hands out a handle even on failure; close() releases it
        sqlite::check(db, rc);
        configure(db);
        sqlite3_update_hook(db, &Connection::onRowChanged, this);
    } catch (const StoreError &e) {
        close();
        const QString message = QStringLiteral("cannot open %1: %2").arg(m_path, e.message());
        logLine(QStringLiteral("Prompt store: ") + message);
        const auto *sqliteError = dynamic_cast<const SqliteError *>(&e);
        m_openFailure = sqliteError ? std::make_exception_ptr(SqliteError(sqliteError->code(), message))
                                    : std::make_exception_ptr(StoreError(message));
        std::rethrow_exception(m_openFailure);
    }
}

void Connection::close()
{
    if (!m_db)
        return;
    // sqlite3_close_v2 only fails for a bad handle; statements are always finalised by their
    // owners before a job ends, so nothing keeps the connection open.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

Tables Connection::takeChangedTables()
{
    return std::exchange(m_changed, Tables());
}

std::optional<std::vector<qint64>> Connection::promptsWrittenSince(quint64 since) const
{
    const quint64 remembered = m_promptWrites - m_promptLog.size();
    if (since < remembered)
        return std::nullopt;
    std::vector<qint64> ids;
    for (auto entry = m_promptLog.rbegin(); entry != m_promptLog.rend() && entry->first > since; ++entry)
        ids.push_back(entry->second);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void Connection::onRowChanged(void *self, int, const char *, const char *table, long long rowId)
{
    auto *connection = static_cast<Connection *>(self);
    if (std::strcmp(table, "prompts") == 0) {
        connection->m_changed |= Table::Prompts;
        connection->m_promptLog.emplace_back(++connection->m_promptWrites, rowId);
        if (connection->m_promptLog.size() > kPromptLogSize)
            connection->m_promptLog.pop_front();
    } else if (std::strcmp(table, "folders") == 0) {
        connection->m_changed |= Table::Folders;
    }
}

} // namespace corvane::store
