/*
 * Builds and runs the store's SQL on an open connection. Writes go through partial rows whose
 * present fields become column slots, so one insert builder and one update builder serve both
 * tables with every value bound. Reads step a statement and append each row into a PromptBatch, or
 * build Folders one at a time. The folder helpers add case-insensitive lookup, get-or-create and
 * merge-on-rename on top of these primitives.
 */
#include "library/store_queries.h"

#include "library/sqlite_statement.h"
#include "library/store_error.h"

#include <sqlite3.h>

#include <functional>
#include <vector>

namespace corvane::store {

using sqlite::Statement;

namespace {

// One present slot of a companion: its column and how to bind its value.
struct Slot {
    // Pasted into the SQL text as is, so it only ever comes from the fixed names in slotsOf.
    const char *column;
    // The binder holds its own copy of the value, so a Slot stays usable after the companion it
    // came from is gone.
    std::function<void(Statement &, int)> bind;
};

template <typename V>
void addSlot(std::vector<Slot> &present, const char *column, const std::optional<V> &value)
{
    // An absent field adds no slot. For folderId the value is itself an optional, so
    // present-and-none still adds a slot, which the companion's rule says writes NULL.
    if (value)
        present.push_back({column, [v = *value](Statement &s, int i) { s.bind(i, v); }});
}

std::vector<Slot> slotsOf(const PromptsCompanion &row)
{
    std::vector<Slot> present;
    // The order of the slots fixes both the column list and the placeholder numbers: a row with
    // only title and content gives "(title, content) VALUES (?, ?)", bound at 1 and 2.
    addSlot(present, "id", row.id);
    addSlot(present, "title", row.title);
    addSlot(present, "content", row.content);
    addSlot(present, "created_at", row.createdAt);
    addSlot(present, "updated_at", row.updatedAt);
    addSlot(present, "last_used_at", row.lastUsedAt);
    addSlot(present, "usage_count", row.usageCount);
    addSlot(present, "folder_id", row.folderId);
    return present;
}

std::vector<Slot> slotsOf(const FoldersCompanion &row)
{
    // The name is checked before any SQL is built, so both inserting and updating a folder refuse
    // a bad length.
    if (row.name)
        checkFolderName(*row.name);
    std::vector<Slot> present;
    addSlot(present, "id", row.id);
    addSlot(present, "name", row.name);
    addSlot(present, "created_at", row.createdAt);
    return present;
}

// Column names come from the fixed lists above, never from input; values are always bound.
qint64 insertSlots(sqlite3 *db, const char *verb, const char *table, const std::vector<Slot> &present)
{
    QByteArray columns, marks;
    for (const Slot &slot : present) {
        columns += (columns.isEmpty() ? "" : ", ") + QByteArray(slot.column);
        marks += marks.isEmpty() ? "?" : ", ?";
    }
    const QByteArray sql = QByteArray(verb) + " INTO " + table + " (" + columns + ") VALUES (" + marks + ")";
    Statement statement(db, sql.constData());
    for (int i = 0; i < int(present.size()); ++i)
        present[i].bind(statement, i + 1);
    statement.run();
    // When INSERT OR IGNORE skipped the row, sqlite3_changes is 0, so the caller gets 0 instead of
    // the row id left over from an earlier insert.
    return sqlite3_changes(db) > 0 ? sqlite3_last_insert_rowid(db) : 0;
}

qint64 updateSlots(sqlite3 *db, const char *table, qint64 id, const std::vector<Slot> &present)
{
    // Nothing to set: no statement is run and no row counts as changed.
    if (present.empty())
        return 0;
    QByteArray assignments;
    for (const Slot &slot : present)
        assignments += (assignments.isEmpty() ? "" : ", ") + QByteArray(slot.column) + " = ?";
    const QByteArray sql = QByteArray("UPDATE ") + table + " SET " + assignments + " WHERE id = ?";
    Statement statement(db, sql.constData());
    int i = 0;
    for (; i < int(present.size()); ++i)
        present[i].bind(statement, i + 1);
    // The id takes the placeholder after the last slot: with three slots it is bound to ?4.
    statement.bind(i + 1, id);
    statement.run();
    return sqlite3_changes(db);
}

constexpr const char *kPromptColumns =
    "SELECT id, title, content, created_at, updated_at, last_used_at, usage_count, folder_id "
    "FROM prompts";

// What another writer stored as text that is not UTF-8 is mended the way QString reads it, the
// same for every reader of the record.
QByteArrayView validUtf8(QByteArrayView bytes, QByteArray &mended)
{
    if (bytes.isValidUtf8())
        return bytes;
    // Bad sequences are replaced the way QString decodes them. The returned view points into
    // `mended`, so it is valid only while `mended` lives.
    mended = QString::fromUtf8(bytes).toUtf8();
    return mended;
}

void appendPrompt(PromptBatch &batch, const Statement &s, sqlite::StoredTimes &times)
{
    // Declared here so that the views handed to append stay valid until append has taken them.
    QByteArray mendedTitle, mendedContent;
    batch.append(s.int64(0), validUtf8(s.bytes(1), mendedTitle), validUtf8(s.bytes(2), mendedContent),
                 s.dateTime(3, times), s.dateTime(4, times), s.dateTime(5, times), s.int64(6), s.optionalInt64(7));
}

Folder folderFrom(const Statement &s)
{
    return Folder(s.int64(0), s.text(1), s.dateTime(2));
}

// Every row of a read goes into one batch, so the read's texts are one allocation. expected: how
// many rows the read will likely bring, so the list is allocated once at its size (memory freed
// on the store's worker stays with its arena).
QList<Prompt> readPrompts(Statement &statement, qint64 expected = 0)
{
    PromptBatch batch;
    // Only a size hint; 0 reserves nothing.
    batch.reserve(qsizetype(expected));
    sqlite::StoredTimes times;
    while (statement.step())
        appendPrompt(batch, statement, times);
    return batch.take();
}

QList<Prompt> selectPrompts(sqlite3 *db, const QByteArray &where, const QByteArray &order = {})
{
    Statement count(db, QByteArray("SELECT count(*) FROM prompts" + where).constData());
    // The count and the select are two separate statements, so the count only sizes the
    // reservation; the list holds whatever the second statement returns. `where` must begin with a
    // space: " WHERE folder_id IS NULL" gives "SELECT count(*) FROM prompts WHERE folder_id IS
    // NULL".
    const qint64 expected = count.step() ? count.int64(0) : 0;
    const QByteArray sql = QByteArray(kPromptColumns) + where + order;
    Statement statement(db, sql.constData());
    return readPrompts(statement, expected);
}

} // namespace

void checkFolderName(const QString &name)
{
    // Length is in UTF-16 code units: a name of 101 units throws "... got 101", and one emoji
    // counts as two.
    if (name.isEmpty() || name.size() > kMaxFolderNameLength)
        throw StoreError(QStringLiteral("Folder name must be 1 to %1 characters, got %2")
                             .arg(kMaxFolderNameLength)
                             .arg(name.size()));
}

qint64 insertPrompt(sqlite3 *db, const PromptsCompanion &row)
{
    return insertSlots(db, "INSERT", "prompts", slotsOf(row));
}

qint64 insertFolder(sqlite3 *db, const FoldersCompanion &row, bool orIgnore)
{
    // With orIgnore, a name that clashes with the unique case-insensitive index returns 0 instead
    // of throwing.
    return insertSlots(db, orIgnore ? "INSERT OR IGNORE" : "INSERT", "folders", slotsOf(row));
}

qint64 updatePrompt(sqlite3 *db, qint64 id, const PromptsCompanion &row)
{
    return updateSlots(db, "prompts", id, slotsOf(row));
}

qint64 updateFolder(sqlite3 *db, qint64 id, const FoldersCompanion &row)
{
    return updateSlots(db, "folders", id, slotsOf(row));
}

QList<Prompt> allPrompts(sqlite3 *db)
{
    return selectPrompts(db, {});
}

// Newest use first, as the records carry it: a value that is not a whole number (left by another
// writer) orders as the whole seconds it reads as. Equal instants keep the table's own order, so
// a list patched row by row equals a fresh read.
constexpr const char *kByLastUse = " ORDER BY CAST(last_used_at AS INTEGER) DESC, id ASC";

QList<Prompt> recentPrompts(sqlite3 *db)
{
    // The five most recently used prompts, in the same order as promptsByLastUse.
    const QByteArray sql = QByteArray(kPromptColumns) + kByLastUse + " LIMIT 5";
    Statement statement(db, sql.constData());
    return readPrompts(statement, 5);
}

QList<Prompt> promptsByLastUse(sqlite3 *db)
{
    return selectPrompts(db, {}, kByLastUse);
}

QList<Prompt> unfiledPromptsByLastUse(sqlite3 *db)
{
    return selectPrompts(db, " WHERE folder_id IS NULL", kByLastUse);
}

QList<Prompt> promptsByIds(sqlite3 *db, const std::vector<qint64> &ids, bool unfiledOnly)
{
    const QByteArray sql = QByteArray(kPromptColumns) + " WHERE id = ?"
        + (unfiledOnly ? " AND folder_id IS NULL" : "");
    Statement statement(db, sql.constData());
    PromptBatch batch;
    batch.reserve(qsizetype(ids.size()));
    sqlite::StoredTimes times;
    for (qint64 id : ids) {
        // Resetting lets the one prepared statement serve every id. An id that has no row, or that
        // is filed while unfiledOnly is set, adds nothing; a repeated id is read and appended
        // again.
        statement.reset();
        statement.bind(1, id);
        if (statement.step())
            appendPrompt(batch, statement, times);
    }
    return batch.take();
}

std::optional<Prompt> promptById(sqlite3 *db, qint64 id)
{
    const QByteArray sql = QByteArray(kPromptColumns) + " WHERE id = ?";
    Statement statement(db, sql.constData());
    statement.bind(1, id);
    // id is the primary key, so at most one row comes back.
    const QList<Prompt> read = readPrompts(statement, 1);
    if (read.isEmpty())
        return std::nullopt;
    return read.first();
}

qint64 createPrompt(sqlite3 *db, const QString &title, const QString &content,
                    std::optional<qint64> folderId, const QDateTime &now)
{
    PromptsCompanion row;
    row.title = title;
    row.content = content;
    row.createdAt = now;
    row.updatedAt = now;
    // All three timestamps get the same instant. usageCount stays absent, so the column's DEFAULT
    // 0 applies.
    row.lastUsedAt = now;
    row.folderId = folderId;
    return insertPrompt(db, row);
}

void requireContent(const Prompt &prompt)
{
    if (!prompt.holdsContent())
        throw StoreError(QStringLiteral("the prompt's whole content was not loaded, so it was not written"));
}

bool replacePrompt(sqlite3 *db, const Prompt &prompt, const QDateTime &now)
{
    // Checked before any slot is built, so a refused prompt writes nothing.
    requireContent(prompt);
    PromptsCompanion row;
    row.title = prompt.title();
    row.content = prompt.content();
    row.createdAt = prompt.createdAt();
    // Only updatedAt moves to now; the other fields are written back as the record holds them,
    // including a folderId of none, which writes NULL.
    row.updatedAt = now;
    row.lastUsedAt = prompt.lastUsedAt();
    row.usageCount = prompt.usageCount();
    row.folderId = prompt.folderId();
    // false when no row has this id.
    return updatePrompt(db, prompt.id(), row) > 0;
}

qint64 deletePrompt(sqlite3 *db, qint64 id)
{
    Statement statement(db, "DELETE FROM prompts WHERE id = ?");
    statement.bind(1, id).run();
    return sqlite3_changes(db);
}

void incrementUsage(sqlite3 *db, qint64 id, const QDateTime &now)
{
    // An unknown id does nothing. The count written is the one just read plus one, since this runs
    // as a single job on the worker.
    const std::optional<Prompt> prompt = promptById(db, id);
    if (!prompt)
        return;
    PromptsCompanion row;
    row.usageCount = prompt->usageCount() + 1;
    row.lastUsedAt = now;
    updatePrompt(db, id, row);
}

QList<Folder> allFolders(sqlite3 *db)
{
    // Ordered by name with SQLite's default binary collation, so upper-case names sort before
    // lower-case ones.
    Statement statement(db, "SELECT id, name, created_at FROM folders ORDER BY name ASC");
    QList<Folder> folders;
    while (statement.step())
        folders.append(folderFrom(statement));
    return folders;
}

std::optional<Folder> folderById(sqlite3 *db, qint64 id)
{
    Statement statement(db, "SELECT id, name, created_at FROM folders WHERE id = ?");
    statement.bind(1, id);
    if (!statement.step())
        return std::nullopt;
    return folderFrom(statement);
}

std::optional<Folder> folderByName(sqlite3 *db, const QString &name)
{
    // The input is trimmed and NOCASE compares ASCII letters without case, so " Work " finds
    // "work".
    Statement statement(db, "SELECT id, name, created_at FROM folders WHERE name = ? COLLATE NOCASE");
    statement.bind(1, name.trimmed());
    if (!statement.step())
        return std::nullopt;
    return folderFrom(statement);
}

std::optional<Folder> getOrCreateFolder(sqlite3 *db, const QString &name, const QDateTime &now)
{
    const QString trimmed = name.trimmed();
    // A blank or all-whitespace name creates no folder.
    if (trimmed.isEmpty())
        return std::nullopt;
    if (auto existing = folderByName(db, trimmed))
        return existing;
    FoldersCompanion row;
    row.name = trimmed;
    row.createdAt = now;
    // id is 0 when the unique case-insensitive index already holds the name, for example because
    // another writer added it after the lookup; the row is then read back.
    const qint64 id = insertFolder(db, row, /*orIgnore=*/true);
    if (id == 0)
        return folderByName(db, trimmed);
    // now goes through the stored-seconds conversion, so the returned createdAt equals what a
    // later read of the row gives.
    return Folder(id, trimmed, sqlite::fromStoredSeconds(sqlite::toStoredSeconds(now)));
}

void renameFolder(sqlite3 *db, qint64 id, const QString &newName)
{
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty())
        return;
    const std::optional<Folder> existing = folderByName(db, trimmed);
    // Finding this same folder means the rename changes only case, for example "work" to "Work",
    // so the name is updated in place.
    if (!existing || existing->id() == id) {
        FoldersCompanion row;
        row.name = trimmed;
        updateFolder(db, id, row);
        return;
    }
    // Another folder already has the name: its id takes over this folder's prompts, and this
    // folder is deleted, so the two are merged.
    Statement move(db, "UPDATE prompts SET folder_id = ? WHERE folder_id = ?");
    move.bind(1, existing->id()).bind(2, id).run();
    deleteFolder(db, id);
}

qint64 deleteFolder(sqlite3 *db, qint64 id)
{
    Statement statement(db, "DELETE FROM folders WHERE id = ?");
    statement.bind(1, id).run();
    return sqlite3_changes(db);
}

QHash<qint64, qint64> promptCountsByFolder(sqlite3 *db)
{
    // Folders that hold no prompt are absent from the hash instead of mapping to 0.
    Statement statement(db, "SELECT folder_id, COUNT(id) FROM prompts WHERE folder_id IS NOT NULL "
                            "GROUP BY folder_id");
    QHash<qint64, qint64> counts;
    while (statement.step())
        counts.insert(statement.int64(0), statement.int64(1));
    return counts;
}

qint64 dataVersion(sqlite3 *db)
{
    // SQLite changes this value when another connection commits to the file, so comparing two
    // calls tells whether someone else wrote in between.
    Statement statement(db, "PRAGMA data_version");
    if (!statement.step())
        throw StoreError(QStringLiteral("PRAGMA data_version returned no row"));
    return statement.int64(0);
}

} // namespace corvane::store
