#pragma once

struct sqlite3;

// Schema of the prompt store and its upgrades. Worker thread only; throws SqliteError/StoreError.
namespace corvane::store {

constexpr int kSchemaVersion = 4;

// Brings an open connection to schema version 4: the create step for a new file, the upgrade
// steps for older ones, then the stored version. The whole step runs in one transaction, so
// a failure (or a killed process) leaves the file exactly as it was.
void prepareSchema(sqlite3 *db);

// The file's schema version ("PRAGMA user_version"); 0 for a new file.
int userVersion(sqlite3 *db);

// Exposed for the upgrade tests; part of prepareSchema.
void migrateTagsToFolders(sqlite3 *db);

} // namespace corvane::store
