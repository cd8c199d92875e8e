#pragma once

// Random prompt libraries for round-trip tests: titles, contents and folder names full of what
// the Markdown format gives meaning to ("---", "# ", "Folder: ", backslashes, CRLF), with emoji,
// right-to-left text, folder names differing only in letter case, and now and then a 100 kB
// content. Everything generated is what a round trip keeps: titles and folder names trimmed,
// contents without trailing white space.

#include "library/markdown.h"

#include <QRandomGenerator>
#include <QStringList>

namespace corvane::testing {

inline QString pick(QRandomGenerator &random, const QStringList &pool)
{
    return pool[random.bounded(int(pool.size()))];
}

inline const QStringList &folderNamePool()
{
    static const QStringList pool{
        QStringLiteral("Work"), QStringLiteral("work"), QStringLiteral("WORK"),
        QString::fromUtf8("Écrits"), QString::fromUtf8("écrits"), QString::fromUtf8("Личное"),
        QString::fromUtf8("личное"), QString::fromUtf8("מסמכים"), QString::fromUtf8("😀 Fun"),
        QStringLiteral("# Not a header"), QStringLiteral("---")};
    return pool;
}

inline QString generatedTitle(QRandomGenerator &random)
{
    static const QStringList words{
        QStringLiteral("Review"), QStringLiteral("# hash"), QStringLiteral("---"), QStringLiteral("Folder: x"),
        QStringLiteral("\\---"), QString::fromUtf8("😀"), QString::fromUtf8("שלום"), QString::fromUtf8("مرحبا"),
        QStringLiteral("a  b"), QStringLiteral("Tags: t"), QStringLiteral("tab\there"), QStringLiteral("cr\rin")};
    QStringList parts;
    const int count = 1 + random.bounded(4);
    for (int i = 0; i < count; ++i)
        parts.append(pick(random, words));
    return parts.join(u' ').trimmed();
}

inline QString generatedContent(QRandomGenerator &random, bool large)
{
    static const QStringList lines{
        QStringLiteral("---"), QStringLiteral("\\---"), QStringLiteral("\\\\---"), QStringLiteral("---x"),
        QStringLiteral(" ---"), QStringLiteral("# Heading"), QStringLiteral("#"), QStringLiteral("# "),
        QStringLiteral("Folder: Work"), QStringLiteral("Tags: a, b"), QString(), QStringLiteral("   "),
        QStringLiteral("  indented"), QStringLiteral("windows line\r"), QStringLiteral("---\r"),
        QString::fromUtf8("emoji 😀🎉👩‍💻"), QString::fromUtf8("שלום עולם"), QString::fromUtf8("مرحبا بالعالم"),
        QString::fromUtf8("mixed עברית and English"), QStringLiteral("\t tab"),
        QStringLiteral("<!-- comment -->"), kEscapeMarker.toString(), QStringLiteral("plain words here")};
    QStringList parts;
    const int count = 1 + random.bounded(8);
    for (int i = 0; i < count; ++i)
        parts.append(pick(random, lines));
    QString content = parts.join(u'\n');
    while (large && content.size() < 100 * 1024)
        content += u'\n' + pick(random, lines);
    while (!content.isEmpty() && content.back().isSpace())
        content.chop(1);
    return content.isEmpty() ? QStringLiteral("x") : content;
}

// count sections; about one in 25 has a 100 kB content.
inline QList<ParsedPrompt> generatedSections(QRandomGenerator &random, int count)
{
    QList<ParsedPrompt> sections;
    for (int i = 0; i < count; ++i) {
        ParsedPrompt p;
        p.title = generatedTitle(random);
        p.content = generatedContent(random, random.bounded(25) == 0);
        if (random.bounded(3) != 0)
            p.folderName = pick(random, folderNamePool());
        sections.append(std::move(p));
    }
    return sections;
}

} // namespace corvane::testing
