/*
 * Test helpers that reach the SQLite file directly through the C API, beside the store under test.
 * Each helper opens its own short-lived connection through Db, runs statements or a query, and
 * closes it again. A SQLite failure surfaces as std::runtime_error carrying SQLite's message.
 * ExclusiveLock instead keeps its connection open inside an exclusive transaction until it is
 * destroyed.
 */
#include "store_test_support.h"
#include "test_paths.h"

#include <QFile>

#include <sqlite3.h>

namespace corvane::testing {

namespace {

// Owns one connection for a single helper call; the destructor closes it even when fail throws.
struct Db {
    explicit Db(const QString &path)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &handle) != SQLITE_OK)
            fail("open");
        // Waits up to five seconds on a locked file instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(handle, 5000);
    }
    ~Db() { sqlite3_close(handle); }
    [[noreturn]] void fail(const char *what)
    {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(handle));
    }
    sqlite3 *handle = nullptr;
};

} // namespace

QString dataFile(const QString &name)
{
    return (corvane::test::dataDir() + QStringLiteral("/")) + name;
}

void createDatabaseFromSql(const QString &dbPath, const QString &sqlFile)
{
    QFile file(sqlFile);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + sqlFile.toStdString());
    execSql(dbPath, QString::fromUtf8(file.readAll()));
}

void execSql(const QString &dbPath, const QString &sql)
{
    Db db(dbPath);
    if (sqlite3_exec(db.handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        db.fail("exec");
}

QStringList queryRows(const QString &dbPath, const QString &sql)
{
    Db db(dbPath);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db.handle, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        db.fail("prepare");
    QStringList rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
            // A NULL column is rendered as the text NULL, so a row with an empty second column
            // joins to e.g. "1|NULL".
            columns << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
        }
        rows << columns.join(QLatin1Char('|'));
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        db.fail("step");
    return rows;
}

void damageLastLeafPage(const QString &dbPath, const QString &table)
{
    const QStringList found = queryRows(dbPath, "SELECT pageno FROM dbstat WHERE name = '" + table
                                                     + "' AND pagetype = 'leaf' ORDER BY pageno DESC LIMIT 1");
    const QStringList pageSize = queryRows(dbPath, "PRAGMA page_size");
    if (found.isEmpty() || pageSize.isEmpty())
        throw std::runtime_error("no leaf page to damage");
    QFile file(dbPath);
    // SQLite numbers pages from 1, so page n starts at byte (n - 1) × page size; page 3 of
    // 4096-byte pages starts at 8192. The eight 0xff bytes go over the start of that page's
    // header.
    if (!file.open(QIODevice::ReadWrite) || !file.seek((found.first().toLongLong() - 1) * pageSize.first().toLongLong())
        || file.write(QByteArray(8, '\xff')) != 8)
        throw std::runtime_error("cannot damage " + dbPath.toStdString());
}

ExclusiveLock::ExclusiveLock(const QString &dbPath)
{
    if (sqlite3_open(QFile::encodeName(dbPath).constData(), &m_db) != SQLITE_OK
        || sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot lock: ") + sqlite3_errmsg(m_db));
}

ExclusiveLock::~ExclusiveLock()
{
    // Rolling back releases the exclusive lock without changing the file.
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
}

} // namespace corvane::testing
