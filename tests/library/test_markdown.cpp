/*
 * Tests the prompt Markdown format. parseMarkdown splits text into titled sections that may carry
 * a folder, writeMarkdown produces exact output, readMarkdown counts the sections it dropped, and
 * decodeMarkdownFile rejects malformed UTF-8. The parse table pins down the edge cases: headers,
 * Tags and Folder lines, rule separators, the escape marker on the first line, mixed line endings
 * and the byte-order mark. A seeded round trip over generated sections checks that writing and
 * then reading returns exactly the prompts. Results are compared as describe() text so a failing
 * row prints readable sections.
 */
#include "library/markdown.h"
#include "markdown_generator.h"

#include <QRandomGenerator>
#include <QTest>

using namespace corvane;

namespace {

// One line per section, so a failing row shows what was read where.
QString describe(const QList<ParsedPrompt> &prompts)
{
    QStringList lines;
    for (const ParsedPrompt &p : prompts)
        lines.append(p.toString());
    return lines.join(u'\n');
}

// Short builder for table rows; the folder defaults to none.
ParsedPrompt P(const QString &title, const QString &content, std::optional<QString> folder = std::nullopt)
{
    return ParsedPrompt{title, content, std::move(folder)};
}

// Copies the library's escape marker into a QString so rows can concatenate it; the marker only
// has an effect as a file's first line.
const QString kMarker = kEscapeMarker.toString();

} // namespace

class TestMarkdown : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<ParsedPrompt>>("expected");

        // The canonical layout: header, optional Folder line, blank line, content, and sections
        // parted by a three-hyphen line with blank lines around it.
        QTest::newRow("two prompts as written")
            << "# A\nFolder: Work\n\nalpha\n\n---\n\n# B\n\nbeta\n"
            << QList{P("A", "alpha", "Work"), P("B", "beta")};
        QTest::newRow("empty file") << "" << QList<ParsedPrompt>{};
        QTest::newRow("separators only") << "\n---\n\n---\n" << QList<ParsedPrompt>{};
        // A Tags line gives the first non-empty tag as the folder, and a following Folder line
        // overrides it.
        QTest::newRow("tags line then folder line: folder wins")
            << "# T\nTags: a, b\nFolder: Work\n\nx" << QList{P("T", "x", "Work")};
        // A Tags line counts only right after the header; after a Folder line it is read as
        // content.
        QTest::newRow("folder line then tags line: tags line is content")
            << "# T\nFolder: Home\nTags: x\nBody" << QList{P("T", "Tags: x\nBody", "Home")};
        QTest::newRow("tags with empty parts: first non-empty")
            << "# T\nTags: , ,b, c\n\nx" << QList{P("T", "x", "b")};
        QTest::newRow("tags line without names is consumed")
            << "# T\nTags:  , \n\nx" << QList{P("T", "x")};
        QTest::newRow("blank folder line skipped") << "# T\nFolder:   \n\nx" << QList{P("T", "x")};
        QTest::newRow("later folder line overrides") << "# T\nFolder: A\nFolder: B\n\nx" << QList{P("T", "x", "B")};
        // A header needs "# " with the space; "#T" starts no section, so nothing is read.
        QTest::newRow("no blank after hash: nothing") << "#T\n\nx" << QList<ParsedPrompt>{};
        QTest::newRow("empty title: nothing") << "# \n\nx" << QList<ParsedPrompt>{};
        // Content of only white space drops the whole section.
        QTest::newRow("blank content: nothing") << "# T\n\n   \n\t\n" << QList<ParsedPrompt>{};
        QTest::newRow("header only: nothing") << "# T" << QList<ParsedPrompt>{};
        QTest::newRow("lines before the header ignored") << "intro\n\n# T\n\nx" << QList{P("T", "x")};
        QTest::newRow("title trimmed") << "#   T  \t\n\nx" << QList{P("T", "x")};
        QTest::newRow("first content line right after header") << "# T\nx\n\ny" << QList{P("T", "x\n\ny")};
        // Only the first blank line after the header is a separator: the second stays as a leading
        // empty line, and trailing blanks are trimmed, so "\ty  " ends as "\ty".
        QTest::newRow("inner blank lines and indentation kept")
            << "# T\n\n\n  x\n\n\n\ty  \n\n" << QList{P("T", "\n  x\n\n\n\ty")};
        QTest::newRow("header-like line inside content kept")
            << "# T\n\nx\n# not a header" << QList{P("T", "x\n# not a header")};
        // Without the marker a bare rule splits sections even with no blank lines around it.
        QTest::newRow("rule in a file without marker splits")
            << "# T\n\na\n---\n# U\n\nb" << QList{P("T", "a"), P("U", "b")};
        // Text after a rule that does not open with a header is discarded.
        QTest::newRow("rule without header after it drops the rest")
            << "# T\n\na\n---\nrest\n" << QList{P("T", "a")};
        QTest::newRow("escaped rule without marker stays as written")
            << "# T\n\na\n\\---\nb" << QList{P("T", "a\n\\---\nb")};
        // Behind the marker, "\---" reads as "---" and "\\---" as "\---". Backslashes elsewhere in
        // a line, as in "b \---" or "\-\--", stay as written. The escaped rule keeps "# U" inside
        // the content.
        QTest::newRow("escaped rules in a marked file")
            << kMarker + "\n\n# T\n\na\n\\---\n# U\n\\\\---\nb \\---\n\\-\\--"
            << QList{P("T", "a\n---\n# U\n\\---\nb \\---\n\\-\\--")};
        QTest::newRow("marker not on the first line does nothing")
            << "# T\n\n" + kMarker + "\n\\---" << QList{P("T", kMarker + "\n\\---")};
        // In a CRLF file the line ends in the content come back as plain LF.
        QTest::newRow("CRLF file") << "# A\r\nFolder: W\r\n\r\nx\r\ny\r\n\r\n---\r\n\r\n# B\r\n\r\nz\r\n"
                                   << QList{P("A", "x\ny", "W"), P("B", "z")};
        QTest::newRow("CRLF file without final line end")
            << "# A\r\n\r\nx\r\n\r\n---\r\n\r\n# B\r\n\r\nz" << QList{P("A", "x"), P("B", "z")};
        QTest::newRow("CRLF file whose last line ends in LF: still every section")
            << "# A\r\nFolder: W\r\n\r\nx\r\ny\r\n\r\n---\r\n\r\n# B\r\n\r\nz\n"
            << QList{P("A", "x\ny", "W"), P("B", "z")};
        // Rules ending in CRLF still split an LF file, and the CRLF section's content is
        // normalised to LF.
        QTest::newRow("LF file with one CRLF section")
            << "# A\n\nx\n\n---\r\n\r\n# B\r\n\r\ny\r\nz\r\n\r\n---\n\n# C\n\nw\n"
            << QList{P("A", "x"), P("B", "y\nz"), P("C", "w")};
        QTest::newRow("escaped CR rule in a marked file")
            << kMarker + "\n\n# T\n\na\n\\---\r\nb" << QList{P("T", "a\n---\r\nb")};
        QTest::newRow("untitled placeholder reads as the empty title")
            << "# <!-- untitled -->\nFolder: W\n\nx\n" << QList{P("", "x", "W")};
        // In an LF file the CRs are content; the last one goes with the trailing white space.
        QTest::newRow("carriage returns inside a LF file belong to the content")
            << "# A\n\nx\r\ny\r\n\n---\n\n# B\n\nz" << QList{P("A", "x\r\ny"), P("B", "z")};
        // A leading byte-order mark is skipped before the header is recognised.
        QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + "# T\n\nx" << QList{P("T", "x")};
        QTest::newRow("right-to-left and emoji")
            << QString::fromUtf8("# שלום 😀\nFolder: مجلد\n\nمرحبا بالعالم 👋")
            << QList{P(QString::fromUtf8("שלום 😀"), QString::fromUtf8("مرحبا بالعالم 👋"), QString::fromUtf8("مجلد"))};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QList<ParsedPrompt>, expected);
        // Comparing describe() text instead of the lists gives a readable diff of every section.
        QCOMPARE(describe(parseMarkdown(text)), describe(expected));
    }

    // The exact bytes the format prescribes; the marker appears only when an escape is needed.
    void write_data()
    {
        QTest::addColumn<QList<ParsedPrompt>>("prompts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << QList<ParsedPrompt>{} << "";
        QTest::newRow("two prompts") << QList{P("A", "alpha", "Work"), P("B", "beta")}
                                     << "# A\nFolder: Work\n\nalpha\n\n---\n\n# B\n\nbeta\n";
        // An empty folder name writes no Folder line, the same as no folder.
        QTest::newRow("empty folder name has no folder line") << QList{P("A", "x", "")} << "# A\n\nx\n";
        // The writer does not validate: blank titles become the placeholder and blank content is
        // written as is, even though the reader would drop such a section.
        QTest::newRow("blank texts are written too, the title as the placeholder")
            << QList{P("", " "), P(" ", "x")} << "# <!-- untitled -->\n\n \n\n---\n\n# <!-- untitled -->\n\nx\n";
        // A hyphen rule followed by CR is still a rule line, so it is escaped and the marker is
        // written. The content keeps its CRLFs while the file's own line ends are LF.
        QTest::newRow("a content line of three hyphens and a CR is escaped")
            << QList{P("A", "x\r\n---\r\ny")} << kMarker + "\n\n# A\n\nx\r\n\\---\r\ny\n";
        // "\---" is written as "\\---" so it reads back unchanged; "---x" is not a rule and stays
        // bare.
        QTest::newRow("rules escaped behind the marker")
            << QList{P("A", "x\n---\n\\---\n---x"), P("B", "y")}
            << kMarker + "\n\n# A\n\nx\n\\---\n\\\\---\n---x\n\n---\n\n# B\n\ny\n";
    }
    void write()
    {
        QFETCH(QList<ParsedPrompt>, prompts);
        QFETCH(QString, expected);
        QCOMPARE(writeMarkdown(prompts), expected);
    }

    // Sections that yield no prompt are counted by reason, so an import can say so.
    void sectionsWithoutPromptAreCounted()
    {
        // Traced: the preface and the "# " section have no title (2), the blank B and header-only
        // C have no content (2), and only A survives.
        const MarkdownReading reading = readMarkdown(
            u"preface\n\n---\n\n# A\n\na\n\n---\n\n# \n\nno title\n\n---\n\n# B\n\n  \n\n---\n\n# C\n");
        QCOMPARE(describe(reading.prompts), describe({P("A", "a")}));
        QCOMPARE(reading.withoutTitle, 2);
        QCOMPARE(reading.withoutContent, 2);
    }

    // Whatever the reader kept, written again, reads back identically; checked over generated
    // libraries full of the format's own markers.
    void roundTripOfGeneratedPrompts()
    {
        // Fixed seeds make failures reproducible; the failure message prints the seed with both
        // lists.
        for (quint32 seed = 1; seed <= 40; ++seed) {
            QRandomGenerator random(seed);
            const QList<ParsedPrompt> prompts = testing::generatedSections(random, 25);
            const QList<ParsedPrompt> read = parseMarkdown(writeMarkdown(prompts));
            QVERIFY2(read == prompts, qPrintable(QStringLiteral("seed %1\n%2\n---- read ----\n%3")
                                                      .arg(seed)
                                                      .arg(describe(prompts), describe(read))));
        }
    }

    void decodeRejectsMalformedUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        // Valid UTF-8 decodes; a Latin-1 byte, a cut sequence, an overlong form and an encoded
        // surrogate are rejected, while NUL bytes count as valid.
        QTest::newRow("ascii") << QByteArray("# T\n\nx") << true;
        QTest::newRow("emoji") << QByteArray("\xf0\x9f\x98\x80") << true;
        QTest::newRow("latin-1 e acute") << QByteArray("caf\xe9") << false;
        QTest::newRow("cut multi-byte") << QByteArray("\xf0\x9f\x98") << false;
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
        QTest::newRow("nul bytes") << QByteArray("a\0b", 3) << true;
    }
    void decodeRejectsMalformedUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(decodeMarkdownFile(bytes).has_value(), valid);
    }
};

QTEST_GUILESS_MAIN(TestMarkdown)
#include "test_markdown.moc"
