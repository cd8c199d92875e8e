-- A version-3 library: prompts without folders, tagged through tags/prompt_tags.
-- Tags in row order: "Work", "work " (the same name but for case and a blank), "Alpha", a blank
-- tag. Prompt 2 carries "work " and "Alpha"; prompt 3 only the blank tag and an unknown tag id.
PRAGMA user_version = 3;
CREATE TABLE prompts (
  id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  usage_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE tags (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
CREATE TABLE prompt_tags (prompt_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, PRIMARY KEY (prompt_id, tag_id));
INSERT INTO prompts VALUES
  (1, 'Standup', 'Summarise my notes for the standup.', 1700000000, 1700000100, 1700000200, 4),
  (2, 'Review', 'Review this pull request.', 1700001000, 1700001000, 1700009000, 1),
  (3, 'Loose', 'A prompt with no usable tag.', 1700002000, 1700002000, 1700002000, 0);
INSERT INTO tags (id, name) VALUES (1, 'Work'), (2, 'work '), (3, 'Alpha'), (4, '   ');
INSERT INTO prompt_tags VALUES (1, 1), (2, 2), (2, 3), (3, 4), (3, 99);
