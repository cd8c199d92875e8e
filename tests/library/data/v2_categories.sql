-- A version-2 library: categories (dropped by the upgrade) beside tags.
PRAGMA user_version = 2;
CREATE TABLE prompts (
  id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  usage_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE categories (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
CREATE TABLE prompt_categories (prompt_id INTEGER NOT NULL, category_id INTEGER NOT NULL);
CREATE TABLE tags (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
CREATE TABLE prompt_tags (prompt_id INTEGER NOT NULL, tag_id INTEGER NOT NULL);
INSERT INTO prompts VALUES
  (1, 'Logo brief', 'Write a brief for a logo.', 1700000000, 1700000000, 1700000000, 0),
  (2, 'Standup', 'Summarise my notes for the standup.', 1700000000, 1700000100, 1700000200, 4);
INSERT INTO categories VALUES (1, 'Old category');
INSERT INTO prompt_categories VALUES (1, 1), (2, 1);
INSERT INTO tags VALUES (1, ' Design ');
INSERT INTO prompt_tags VALUES (1, 1);
