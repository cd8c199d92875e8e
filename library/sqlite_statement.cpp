/*
 * Implements the checked SQLite wrappers. Each API return code goes through check, which throws
 * SqliteError with the connection's extended code and message. Timestamps are stored as whole
 * seconds and read back as local times, and StoredTimes reuses a recent conversion. Statement owns
 * one prepared statement until it is destroyed. Transaction begins when constructed and rolls back
 * when destroyed unless commit has succeeded.
 */
#include "library/sqlite_statement.h"

#include "library/store_error.h"

#include <sqlite3.h>

namespace corvane::sqlite {

void check(sqlite3 *db, int rc)
{
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return;
    // With a null handle there is no message for the connection, so SQLite's generic text for rc
    // is used and rc itself becomes the code.
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    throw SqliteError(code, QString::fromUtf8(message));
}

void exec(sqlite3 *db, const char *sql)
{
    Statement(db, sql).run();
}

qint64 toStoredSeconds(const QDateTime &time)
{
    // Floor, so a time just before the epoch does not round up into it.
    const qint64 ms = time.toMSecsSinceEpoch();
    // For example, -1500 ms gives -((1500 + 999) / 1000) = -2 seconds, where plain division would
    // truncate to -1; 1500 ms gives 1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

QDateTime fromStoredSeconds(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}

QDateTime StoredTimes::at(qint64 seconds)
{
    // Converting to unsigned before the modulus keeps negative seconds in range: -1 maps to slot
    // 255.
    Slot &slot = m_slots[size_t(quint64(seconds) % m_slots.size())];
    if (!slot.used || slot.seconds != seconds) {
        slot.seconds = seconds;
        slot.used = true;
        slot.time = fromStoredSeconds(seconds);
    }
    return slot.time;
}

Statement::Statement(sqlite3 *db, const char *sql) : m_db(db)
{
    check(db, sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr));
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement &Statement::bind(int index, qint64 value)
{
    check(m_db, sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is freed when this method
    // returns.
    check(m_db, sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement &Statement::bind(int index, const QDateTime &value)
{
    return bind(index, toStoredSeconds(value));
}

Statement &Statement::bind(int index, const std::optional<qint64> &value)
{
    if (value)
        return bind(index, *value);
    check(m_db, sqlite3_bind_null(m_stmt, index));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    check(m_db, rc);
    // Errors have already thrown in check, so false here means SQLITE_DONE.
    return rc == SQLITE_ROW;
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    // sqlite3_reset repeats the last step's error, which step() has already reported.
    sqlite3_reset(m_stmt);
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString Statement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // The pointer is fetched before the byte count, so the count describes the text form. A NULL
    // column reads as an empty string.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Statement::utf8(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const QByteArrayView bytes(data, sqlite3_column_bytes(m_stmt, column));
    if (bytes.isValidUtf8())
        return bytes.toByteArray();
    // Decoding and re-encoding replaces invalid sequences, so the result equals what text()
    // returns for the same column.
    return QString::fromUtf8(bytes).toUtf8();
}

QByteArrayView Statement::bytes(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_stmt, column));
}

QDateTime Statement::dateTime(int column) const
{
    return fromStoredSeconds(int64(column));
}

QDateTime Statement::dateTime(int column, StoredTimes &times) const
{
    return times.at(int64(column));
}

std::optional<qint64> Statement::optionalInt64(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    return int64(column);
}

Transaction::Transaction(sqlite3 *db) : m_db(db)
{
    exec(db, "BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    // A failed statement may already have ended the transaction; ROLLBACK then reports an error
    // that changes nothing, so its code is deliberately not checked here.
    if (!m_done && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    exec(m_db, "COMMIT");
    // This is set only once COMMIT has succeeded; if COMMIT throws, the destructor still attempts
    // the rollback.
    m_done = true;
}

} // namespace corvane::sqlite
