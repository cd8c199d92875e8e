-- A version-3 file whose prompts already have a folder_id column: the upgrade creates the
-- folders table, then fails to add the column, and must leave the file as it was.
PRAGMA user_version = 3;
CREATE TABLE prompts (
  id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  usage_count INTEGER NOT NULL DEFAULT 0,
  folder_id INTEGER);
CREATE TABLE tags (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
INSERT INTO prompts VALUES (1, 'Kept', 'Still here after the failed upgrade.', 1700000000, 1700000000, 1700000000, 0, NULL);
INSERT INTO tags VALUES (1, 'Work');
