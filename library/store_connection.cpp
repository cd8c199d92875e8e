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
// The largest part of the file read through the memory map.
constexpr const char *kMapFile = "PRAGMA mmap_size = 268435456";

QString textOf(sqlite3 *db, const char *sql)
{
    sqlite::Statement statement(db, sql);
    return statement.step() ? statement.text(0) : QString();
}

// Failures of the moment (another process holding the file past the busy timeout, a directory
// that is briefly unavailable, a full disk, an I/O error): the next operation tries again.
// Everything else -- not a database, damaged, an upgrade that fails on this file's contents --
// would fail the same way every time.
bool isTransient(const StoreError &error)
{
    const auto *sqliteError = dynamic_cast<const SqliteError *>(&error);
    if (!sqliteError)
        return false;
    switch (sqliteError->code() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_PROTOCOL:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isDamage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const SqliteError &e) {
        return (e.code() & 0xff) == SQLITE_CORRUPT || (e.code() & 0xff) == SQLITE_NOTADB;
    } catch (...) {
        return false;
    }
}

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
        configure();
        sqlite3_update_hook(db, &Connection::onRowChanged, this);
        m_lastOpenFailure.clear();
    } catch (const StoreError &e) {
        close();
        m_damage.reset();
        const QString message = QStringLiteral("cannot open %1: %2").arg(m_path, e.message());
        const auto *sqliteError = dynamic_cast<const SqliteError *>(&e);
        const std::exception_ptr failure = sqliteError
            ? std::make_exception_ptr(SqliteError(sqliteError->code(), message))
            : std::make_exception_ptr(StoreError(message));
        // A failure of the moment is logged once while it lasts, not at every retry.
        if (message != std::exchange(m_lastOpenFailure, message))
            logLine(QStringLiteral("Prompt store: ") + message);
        if (!isTransient(e))
            m_openFailure = failure;
        std::rethrow_exception(failure);
    }
}

void Connection::configure()
{
    sqlite3 *db = m_db;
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
    sqlite::exec(db, kMapFile);

    // A file with damaged pages must not be restructured: an upgrade or the switch to WAL
    // would write into it. "PRAGMA quick_check" reads every page: 120 to 300 ms for a library
    // of 100,000 prompts here (scripts/bench store), more than the whole 100 ms start-up
    // budget if it ran at every open. So it runs only before those one-time writes: when the
    // file still needs an upgrade or is not yet in WAL mode. A file that is already current
    // learns of damage from the first operation that meets it (noteFailure).
    const int version = userVersion(db);
    const bool restructures = version != kSchemaVersion
        || textOf(db, "PRAGMA journal_mode").compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0;
    if (restructures && version != 0) {
        QString verdict;
        try {
            verdict = textOf(db, "PRAGMA quick_check(1)");
        } catch (const SqliteError &e) {
            // Some damage stops the check itself.
            if (!isDamage(std::current_exception()))
                throw;
            verdict = e.message();
        }
        if (verdict != QLatin1String("ok")) {
            // An old schema cannot be served without its upgrade.
            if (version != kSchemaVersion)
                throw SqliteError(SQLITE_CORRUPT, QStringLiteral("the file is damaged: ") + verdict);
            markDamaged(verdict);
        }
    }
    if (!m_damage) {
        // Upgrades run before the switch to WAL: in a file still in rollback-journal mode, a
        // failed upgrade then leaves every byte of the user's file as it was.
        prepareSchema(db);
        sqlite::exec(db, "PRAGMA journal_mode = WAL");
    }
    // For serving, not during the upgrade, which works on the legacy tables as they are.
    sqlite::exec(db, "PRAGMA foreign_keys = ON");
}

void Connection::releaseReadPages()
{
    if (!m_db)
        return;
    // A map of size 0 drops the old one; the map comes back on the next read, holding only the
    // pages that read touches. The page cache gives back what it does not need either.
    sqlite3_exec(m_db, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, kMapFile, nullptr, nullptr, nullptr);
    sqlite3_db_release_memory(m_db);
}

void Connection::noteFailure(std::exception_ptr error)
{
    if (!m_db || m_damage || !isDamage(error))
        return;
    try {
        std::rethrow_exception(std::move(error));
    } catch (const StoreError &e) {
        markDamaged(e.message());
    } catch (...) {
    }
}

void Connection::markDamaged(const QString &reason)
{
    m_damage = reason;
    logLine(QStringLiteral("Prompt store: %1 is damaged (%2); nothing more is written to it").arg(m_path, reason));
    // SQLite refuses every write from now on, and closing the connection does not copy the
    // write-ahead log into the file.
    sqlite3_exec(m_db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void Connection::checkWritable() const
{
    if (m_damage)
        throw StoreError(QStringLiteral("the prompt library file %1 is damaged, so changes are not saved (%2)")
                             .arg(m_path, *m_damage));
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
