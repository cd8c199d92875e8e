-- A version-3 library that never had tags.
PRAGMA user_version = 3;
CREATE TABLE prompts (
  id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  usage_count INTEGER NOT NULL DEFAULT 0);
INSERT INTO prompts VALUES
  (1, 'Standup', 'Summarise my notes for the standup.', 1700000000, 1700000100, 1700000200, 4),
  (2, 'Review', 'Review this pull request.', 1700001000, 1700001000, 1700009000, 1);
