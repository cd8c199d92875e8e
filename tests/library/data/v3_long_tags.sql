-- Version-3 tags longer than a folder name may be (100 UTF-16 code units). replace(hex(
-- zeroblob(n)), '0', c) makes 2n copies of c; char(128512) is an emoji (two code units).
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
CREATE TABLE prompt_tags (prompt_id INTEGER NOT NULL, tag_id INTEGER NOT NULL);
INSERT INTO prompts VALUES
  (1, 'Long', 'Tagged with 150 x.', 1700000000, 1700000000, 1700000000, 0),
  (2, 'Long too', 'Tagged with 100 X and a tail.', 1700000000, 1700000000, 1700000000, 0),
  (3, 'Emoji', 'Tagged with 99 a, an emoji, more.', 1700000000, 1700000000, 1700000000, 0),
  (4, 'Blank at the cut', 'Tagged with 99 b, a blank, 10 c.', 1700000000, 1700000000, 1700000000, 0);
INSERT INTO tags (id, name) VALUES
  (1, replace(hex(zeroblob(75)), '0', 'x')),
  (2, replace(hex(zeroblob(50)), '0', 'X') || 'tail'),
  (3, replace(hex(zeroblob(49)), '0', 'a') || 'a' || char(128512) || 'more'),
  (4, replace(hex(zeroblob(49)), '0', 'b') || 'b ' || replace(hex(zeroblob(5)), '0', 'c'));
INSERT INTO prompt_tags VALUES (1, 1), (2, 2), (3, 3), (4, 4);
