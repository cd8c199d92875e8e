#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::sqlite {

// Thin checked wrappers over the SQLite C API. Every return code is checked; a failure throws
// SqliteError with SQLite's message. Used only on the store's worker thread.

// Throws SqliteError when rc is not one of SQLITE_OK, SQLITE_ROW, SQLITE_DONE.
void check(sqlite3 *db, int rc);
// Runs one statement without parameters that returns no rows the caller needs (DDL, PRAGMAs).
void exec(sqlite3 *db, const char *sql);

// Timestamps are whole seconds since the epoch in SQL; reading yields local time.
qint64 toStoredSeconds(const QDateTime &time);
QDateTime fromStoredSeconds(qint64 seconds);

// fromStoredSeconds for one read of many rows. A local date-time costs two time-zone
// conversions (about a third of reading a large library), and rows often repeat a second: a
// prompt created and never edited or used carries one instant three times, and an import
// stamps thousands of rows within a few seconds. Each repeat is a copy of the value built
// first, so every result is exactly what fromStoredSeconds returns.
class StoredTimes {
public:
    QDateTime at(qint64 seconds);

private:
    struct Slot {
        qint64 seconds = 0;
        bool used = false;
        QDateTime time;
    };
    // Direct-mapped by the low bits of the second: a repeat within a row or among neighbouring
    // rows finds its slot, anything else just replaces it.
    std::array<Slot, 256> m_slots;
};

// One prepared statement, finalised on destruction. Parameters are 1-based, columns 0-based.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, qint64 value);
    Statement &bind(int index, const QString &value);
    Statement &bind(int index, const QDateTime &value);
    Statement &bind(int index, const std::optional<qint64> &value);

    // Advances to the next row; false when the statement is done.
    bool step();
    // Steps to completion, ignoring rows.
    void run();
    // Back to before the first step, keeping the bindings, for the next run.
    void reset();

    qint64 int64(int column) const;
    QString text(int column) const;
    // The column's text as valid UTF-8 (what another writer stored invalid is mended the way
    // text() reads it).
    QByteArray utf8(int column) const;
    // The column's text as stored, valid until the next step; may not be UTF-8.
    QByteArrayView bytes(int column) const;
    QDateTime dateTime(int column) const;
    QDateTime dateTime(int column, StoredTimes &times) const;
    std::optional<qint64> optionalInt64(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// A transaction that rolls back unless committed; BEGIN IMMEDIATE takes the write lock up front
// so a concurrent writer in another process makes us wait (busy timeout) instead of failing
// half-way.
class Transaction {
public:
    explicit Transaction(sqlite3 *db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    sqlite3 *m_db;
    bool m_done = false;
};

} // namespace corvane::sqlite
