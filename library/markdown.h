#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// One section of a Markdown library file. Immutable value.
struct ParsedPrompt {
    QString title;                     // trimmed; empty only when the file wrote kUntitled
    QString content;                   // non-empty, no trailing white space
    std::optional<QString> folderName; // trimmed and non-empty when set

    bool operator==(const ParsedPrompt &) const = default;
    // "ParsedPrompt(title: …, content: …, folderName: …|null)"
    QString toString() const;
};

// The Markdown library file: a pure text format, no I/O. Any thread; all functions are
// reentrant and total (they never throw on any input).
//
// Format written, per prompt in the given order: "# " + title, "Folder: " + name when the
// prompt has a non-empty folder name, an empty line, the content followed by "\n"; between two
// prompts an empty line, "---" and an empty line. Line ends are "\n".
//
// Escape: a content line made of zero or more backslashes followed by "---" would split the
// prompt on reading, so the writer puts one more backslash in front of it ("---" is written as
// "\---", "\---" as "\\---"); it also writes the file's first line, kEscapeMarker, only then. A
// reader removes one backslash from such lines only in a file that starts with the marker, so
// files without it (every file written before the escape existed, and every hand-written one)
// read exactly as before. Other readers see the marker as text before the first header, which
// they ignore, and a backslash-escaped "---" in the content, as Markdown itself writes one.
//
// Line ends on reading: a file whose every line end is "\r\n" (saved by a Windows editor) is
// read as if its line ends were "\n", and so is each section whose every line end is "\r\n"
// in a file that mixes them; a separator line may end in "\r\n" too (the writer escapes a
// content line "---\r" like "---"). Elsewhere a "\r" is part of the text, so a content's own
// "\r\n" survives a round trip. A UTF-8 byte-order mark at the start is ignored.
//
// A prompt without a title is written with the title kUntitled, which reads back as the empty
// title; other readers show it as an empty heading, and readers that predate it read it as a
// title of its own, so nothing is lost either way.
//
// What a round trip does not keep: titles and folder names lose white space at both ends, a
// content its trailing white space (the reader cannot tell it from the file's own blank lines;
// the prompt dialogs trim it anyway); a prompt with a blank content is written but not read back
// (readMarkdown counts such sections); dates, use counts and ids are not written.

inline constexpr QStringView kEscapeMarker =
    u"<!-- corvane: in prompt texts, a backslash before a line of three hyphens is an escape -->";

inline constexpr QStringView kUntitled = u"<!-- untitled -->";

// What a file yields: its prompts, and how many of its sections yield none, by reason.
struct MarkdownReading {
    QList<ParsedPrompt> prompts;
    qsizetype withoutTitle = 0;   // no "# " header, or an empty title
    qsizetype withoutContent = 0; // a title but no content, or only white space
};

// The file's bytes as text: none when they are not valid UTF-8.
std::optional<QString> decodeMarkdownFile(const QByteArray &bytes);

// Every section of the file that yields a prompt, in file order.
QList<ParsedPrompt> parseMarkdown(QStringView text);
// The same, with the sections that yield nothing counted.
MarkdownReading readMarkdown(QStringView text);

// One section (text between separators); none when it has no title or no content. Reads lines
// exactly as written, without the escape (the escape belongs to a whole file).
std::optional<ParsedPrompt> parsePromptSection(QStringView section);

// The file's text for these prompts, in this order. Takes any texts, blank ones included.
QString writeMarkdown(const QList<ParsedPrompt> &prompts);
// The same text written to the device as UTF-8 in pieces, so a large library never has to be
// held as one string; false when a write failed.
bool writeMarkdown(const QList<ParsedPrompt> &prompts, QIODevice &device);

} // namespace corvane
