#pragma once

#include "library/folder.h"
#include "library/prompt.h"

#include <QHash>
#include <QList>

#include <optional>
#include <vector>

struct sqlite3;

// The store's SQL, run synchronously on an open connection. Worker thread only: AppDatabase
// wraps each call into one job of its worker. Every function throws StoreError/SqliteError.
namespace corvane::store {

// Partial rows: a slot is written only when present. Inserts leave `id` (and `usageCount`)
// absent; updates write only the present slots.
struct PromptsCompanion {
    std::optional<qint64> id;
    std::optional<QString> title;
    std::optional<QString> content;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QDateTime> lastUsedAt;
    std::optional<qint64> usageCount;
    std::optional<std::optional<qint64>> folderId; // present-and-none writes NULL
};

struct FoldersCompanion {
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QDateTime> createdAt;
};

constexpr qsizetype kMaxFolderNameLength = 100; // UTF-16 code units

// Throws StoreError unless the name has 1 to 100 UTF-16 code units. Runs before every write
// of a folder name; the SQL itself does not check it.
void checkFolderName(const QString &name);

// Returns the new row id (0 when INSERT OR IGNORE ignored the row).
qint64 insertPrompt(sqlite3 *db, const PromptsCompanion &row);
qint64 insertFolder(sqlite3 *db, const FoldersCompanion &row, bool orIgnore = false);
// Return the number of rows changed.
qint64 updatePrompt(sqlite3 *db, qint64 id, const PromptsCompanion &row);
qint64 updateFolder(sqlite3 *db, qint64 id, const FoldersCompanion &row);

QList<Prompt> allPrompts(sqlite3 *db);
QList<Prompt> recentPrompts(sqlite3 *db);
QList<Prompt> promptsByLastUse(sqlite3 *db);
QList<Prompt> unfiledPromptsByLastUse(sqlite3 *db);
// The prompts with these ids that exist (and are unfiled, if asked), in the order of ids.
QList<Prompt> promptsByIds(sqlite3 *db, const std::vector<qint64> &ids, bool unfiledOnly);
std::optional<Prompt> promptById(sqlite3 *db, qint64 id);
qint64 createPrompt(sqlite3 *db, const QString &title, const QString &content,
                    std::optional<qint64> folderId, const QDateTime &now);
bool replacePrompt(sqlite3 *db, const Prompt &prompt, const QDateTime &now);
// Throws StoreError for a record that gave its content up (Prompt::holdsContent): writing it
// would store the start of the content in place of the whole.
void requireContent(const Prompt &prompt);
qint64 deletePrompt(sqlite3 *db, qint64 id);
void incrementUsage(sqlite3 *db, qint64 id, const QDateTime &now);

QList<Folder> allFolders(sqlite3 *db);
std::optional<Folder> folderById(sqlite3 *db, qint64 id);
std::optional<Folder> folderByName(sqlite3 *db, const QString &name);
std::optional<Folder> getOrCreateFolder(sqlite3 *db, const QString &name, const QDateTime &now);
void renameFolder(sqlite3 *db, qint64 id, const QString &newName);
qint64 deleteFolder(sqlite3 *db, qint64 id);
QHash<qint64, qint64> promptCountsByFolder(sqlite3 *db);

qint64 dataVersion(sqlite3 *db);

} // namespace corvane::store
