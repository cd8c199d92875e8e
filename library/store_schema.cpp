/*
 * Creates the prompt store's tables in a new file and upgrades older files to schema 4, with the
 * stored user_version choosing the step. prepareSchema runs the chosen step and the version write
 * in one transaction. The upgrade from before version 4 turns legacy tags into folders, gives each
 * tagged prompt a single folder, and then drops the old tag tables.
 */
#include "library/store_schema.h"

#include "library/sqlite_statement.h"
#include "library/store_queries.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <vector>

namespace corvane::store {

using sqlite::Statement;

namespace {

constexpr const char *kCreateFolders =
    "CREATE TABLE folders ("
    "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL, "
    "created_at INTEGER NOT NULL)";

// folder_id is declared with ON DELETE SET NULL, so deleting a folder leaves its prompts unfiled
// instead of deleting them.
constexpr const char *kCreatePrompts =
    "CREATE TABLE prompts ("
    "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "title TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL, "
    "last_used_at INTEGER NOT NULL, "
    "usage_count INTEGER NOT NULL DEFAULT 0, "
    "folder_id INTEGER NULL REFERENCES folders (id) ON DELETE SET NULL)";

// Makes "Work" and "work" unable to coexist; a clashing insert fails, or is skipped under OR
// IGNORE.
constexpr const char *kCreateFolderNameIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS folders_name_nocase ON folders (name COLLATE NOCASE)";

bool tableExists(sqlite3 *db, const QString &name)
{
    Statement statement(db, "SELECT name FROM sqlite_master WHERE type='table' AND name = ?");
    statement.bind(1, name);
    return statement.step();
}

// A legacy tag may be longer than a folder name can be. Refusing it would fail the whole
// upgrade and lock the user out of every prompt, so the tag is shortened to the first 100
// code units instead (one less when the cut would split a surrogate pair) and trimmed again.
// Shortened names then take part in the usual case-insensitive de-duplication, so two long
// tags that share their first 100 characters end up in one folder.
QString folderNameForTag(const QString &tag)
{
    QString name = tag.trimmed();
    if (name.size() > kMaxFolderNameLength) {
        qsizetype cut = kMaxFolderNameLength;
        // For example, in a 120-unit tag whose 100th unit is a high surrogate, the cut moves to 99
        // so no lone half of a pair is kept.
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name = name.left(cut).trimmed();
    }
    return name;
}

void createStep(sqlite3 *db)
{
    sqlite::exec(db, kCreateFolders);
    sqlite::exec(db, kCreatePrompts);
    sqlite::exec(db, kCreateFolderNameIndex);
}

void upgradeStep(sqlite3 *db, int from)
{
    // Files at version 1 or 2 get both parts of the upgrade; a file at version 3 gets only the tag
    // migration.
    if (from < 3) {
        sqlite::exec(db, "DROP TABLE IF EXISTS prompt_categories");
        sqlite::exec(db, "DROP TABLE IF EXISTS categories");
    }
    if (from < 4)
        migrateTagsToFolders(db);
}

} // namespace

int userVersion(sqlite3 *db)
{
    Statement statement(db, "PRAGMA user_version");
    return statement.step() ? int(statement.int64(0)) : 0;
}

void migrateTagsToFolders(sqlite3 *db)
{
    // Files before version 4 have no folders table, so it is created here along with its name
    // index.
    sqlite::exec(db, kCreateFolders);
    sqlite::exec(db, kCreateFolderNameIndex);
    sqlite::exec(db, "ALTER TABLE prompts ADD COLUMN folder_id INTEGER NULL "
                     "REFERENCES folders (id) ON DELETE SET NULL");

    const bool hasTags = tableExists(db, QStringLiteral("tags"));
    const bool hasPromptTags = tableExists(db, QStringLiteral("prompt_tags"));
    if (hasTags) {
        // Every folder made by this upgrade shares this one creation time.
        const QDateTime now = QDateTime::currentDateTime();

        // Tag id to name, in row order (a QMap would reorder by id).
        std::vector<std::pair<qint64, QString>> tags;
        QHash<qint64, QString> tagNames;
        {
            Statement statement(db, "SELECT id, name FROM tags");
            while (statement.step()) {
                tags.emplace_back(statement.int64(0), statement.text(1));
                // The vector keeps row order so that the first spelling of a name wins; the hash
                // lets prompt_tags rows find their tag name.
                tagNames.insert(statement.int64(0), statement.text(1));
            }
        }

        QHash<QString, qint64> folderIdByLowerName;
        for (const auto &tag : tags) {
            const QString name = folderNameForTag(tag.second);
            const QString key = name.toLower();
            // Names are compared in lower case: "Work" followed by "work" makes a single folder
            // called "Work", and empty names make none.
            if (name.isEmpty() || folderIdByLowerName.contains(key))
                continue;
            FoldersCompanion row;
            row.name = name;
            row.createdAt = now;
            folderIdByLowerName.insert(key, insertFolder(db, row));
        }

        if (hasPromptTags) {
            // Prompt ids in first-seen order, so the writes below follow the table's order.
            std::vector<qint64> promptOrder;
            QHash<qint64, QStringList> namesByPrompt;
            Statement statement(db, "SELECT prompt_id, tag_id FROM prompt_tags");
            while (statement.step()) {
                const auto tag = tagNames.constFind(statement.int64(1));
                // Links to a tag id that has no row in tags are skipped.
                if (tag == tagNames.constEnd())
                    continue;
                const QString name = folderNameForTag(*tag);
                if (name.isEmpty())
                    continue;
                const qint64 promptId = statement.int64(0);
                if (!namesByPrompt.contains(promptId))
                    promptOrder.push_back(promptId);
                namesByPrompt[promptId].append(name);
            }
            for (qint64 promptId : promptOrder) {
                QStringList names = namesByPrompt.value(promptId);
                // A prompt can hold only one folder, so it gets its tag that sorts first when case
                // is ignored: tags "work" and "Art" put it in "Art".
                std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
                    return a.toLower() < b.toLower();
                });
                const auto folder = folderIdByLowerName.constFind(names.first().toLower());
                if (folder == folderIdByLowerName.constEnd())
                    continue;
                PromptsCompanion row;
                row.folderId = std::optional<qint64>(*folder);
                updatePrompt(db, promptId, row);
            }
        }
    }

    // Dropped even when the tables were missing or unused, so the finished file never keeps them.
    sqlite::exec(db, "DROP TABLE IF EXISTS prompt_tags");
    sqlite::exec(db, "DROP TABLE IF EXISTS tags");
}

void prepareSchema(sqlite3 *db)
{
    const int version = userVersion(db);
    // An up-to-date file returns without opening a transaction.
    if (version == kSchemaVersion)
        return;
    sqlite::Transaction transaction(db);
    if (version == 0)
        createStep(db);
    else if (version < kSchemaVersion)
        upgradeStep(db, version);
    // The version is written inside the same transaction, so the changed schema and its number
    // commit together or not at all.
    if (version != kSchemaVersion)
        sqlite::exec(db, "PRAGMA user_version = 4");
    transaction.commit();
}

} // namespace corvane::store
