#pragma once

#include "library/folder.h"
#include "library/prompt.h"

#include <QString>
#include <QStringList>

#include "support/tasks.h"

struct sqlite3;


namespace corvane {

// Readable failures for QCOMPARE on records (found by argument-dependent lookup).
inline char *toString(const Prompt &prompt)
{
    return qstrdup(prompt.toString().toUtf8().constData());
}
inline char *toString(const Folder &folder)
{
    return qstrdup(folder.toString().toUtf8().constData());
}

} // namespace corvane

namespace corvane::testing {

// Path of a file under tests/library/data.
QString dataFile(const QString &name);
// Creates dbPath by running the statements of a checked-in .sql fixture with the SQLite C API.
void createDatabaseFromSql(const QString &dbPath, const QString &sqlFile);
// Runs a query on a separate connection and returns each row's columns joined by "|".
QStringList queryRows(const QString &dbPath, const QString &sql);
// Runs statements on a separate connection (another writer of the same file).
void execSql(const QString &dbPath, const QString &sql);
// Overwrites the page header of the last leaf page of a table (found with the dbstat table on a
// separate connection), leaving the file header and the schema intact.
void damageLastLeafPage(const QString &dbPath, const QString &table);

// Another process's exclusive lock on a file in rollback-journal mode, held while this lives:
// nobody else can even read it.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const QString &dbPath);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;

private:
    ::sqlite3 *m_db = nullptr;
};

} // namespace corvane::testing
