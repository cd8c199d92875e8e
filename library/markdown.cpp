#include "library/markdown.h"

#include <QIODevice>
#include <QStringDecoder>

#include <utility>

namespace corvane {

namespace {

constexpr QStringView kHeaderPrefix = u"# ";
constexpr QStringView kFolderPrefix = u"Folder: ";
constexpr QStringView kTagsPrefix = u"Tags: ";
constexpr QStringView kRule = u"---";
constexpr QChar kByteOrderMark(0xFEFF);

QStringView chopTrailingSpace(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return text.first(end);
}

// A line that the reader would take as a separator once the backslashes in front are gone:
// zero or more backslashes followed by "---", and a carriage return (a separator line of a file
// whose line ends are mixed still separates).
bool isRuleLike(QStringView line)
{
    if (line.endsWith(u'\r'))
        line.chop(1);
    if (!line.endsWith(kRule))
        return false;
    for (qsizetype i = 0; i < line.size() - kRule.size(); ++i) {
        if (line[i] != u'\\')
            return false;
    }
    return true;
}

bool everyLineEndIsCrLf(QStringView text)
{
    qsizetype lineFeeds = 0;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1)) {
        if (at == 0 || text[at - 1] != u'\r')
            return false;
        ++lineFeeds;
    }
    return lineFeeds > 0;
}

QString unescapeRuleLines(QStringView content)
{
    QString out;
    out.reserve(content.size());
    qsizetype start = 0;
    while (true) {
        const qsizetype end = content.indexOf(u'\n', start);
        QStringView line = end < 0 ? content.sliced(start) : content.sliced(start, end - start);
        if (line.startsWith(u'\\') && isRuleLike(line))
            line = line.sliced(1);
        out += line;
        if (end < 0)
            break;
        out += u'\n';
        start = end + 1;
    }
    return out;
}

// Where the next separator line ("---" between two line ends, the second one "\n" or "\r\n")
// begins, from `from` on, and how long it is with its line ends; (size, 0) when there is none.
std::pair<qsizetype, qsizetype> nextSeparator(QStringView text, qsizetype from)
{
    for (qsizetype at = text.indexOf(u"\n---", from); at >= 0; at = text.indexOf(u"\n---", at + 1)) {
        const qsizetype after = at + 4;
        if (after < text.size() && text[after] == u'\n')
            return {at, 5};
        if (after + 1 < text.size() && text[after] == u'\r' && text[after + 1] == u'\n')
            return {at, 6};
    }
    return {text.size(), 0};
}

enum class SectionFault { none, noTitle, noContent };

struct SectionReading {
    std::optional<ParsedPrompt> prompt;
    SectionFault fault = SectionFault::none;
};

SectionReading parseSection(QStringView section, bool unescape)
{
    QString title;
    bool headerSeen = false;
    std::optional<QString> folder;
    qsizetype contentStart = -1;

    qsizetype start = 0;
    while (start <= section.size()) {
        qsizetype end = section.indexOf(u'\n', start);
        if (end < 0)
            end = section.size();
        const QStringView line = section.sliced(start, end - start);
        if (!headerSeen) {
            if (line.startsWith(kHeaderPrefix)) {
                title = line.sliced(kHeaderPrefix.size()).trimmed().toString();
                headerSeen = true;
            }
        } else if (line.startsWith(kFolderPrefix)) {
            const QStringView name = line.sliced(kFolderPrefix.size()).trimmed();
            if (!name.isEmpty())
                folder = name.toString();
        } else if (!folder && line.startsWith(kTagsPrefix)) {
            for (QStringView tag : line.sliced(kTagsPrefix.size()).tokenize(u',')) {
                tag = tag.trimmed();
                if (!tag.isEmpty()) {
                    folder = tag.toString();
                    break;
                }
            }
        } else if (line.trimmed().isEmpty()) {
            contentStart = end + 1;
            break;
        } else {
            contentStart = start;
            break;
        }
        start = end + 1;
    }

    if (title.isEmpty())
        return {std::nullopt, SectionFault::noTitle};
    if (contentStart < 0 || contentStart > section.size())
        return {std::nullopt, SectionFault::noContent};
    // Every line from the first content line on is kept as it is, so the content is the rest
    // of the section; only its end loses white space.
    const QStringView content = chopTrailingSpace(section.sliced(contentStart));
    if (content.isEmpty())
        return {std::nullopt, SectionFault::noContent};
    if (title == kUntitled)
        title.clear();
    const bool hasEscapes = unescape && content.contains(kRule);
    return {ParsedPrompt{std::move(title), hasEscapes ? unescapeRuleLines(content) : content.toString(),
                         std::move(folder)},
            SectionFault::none};
}

} // namespace

QString ParsedPrompt::toString() const
{
    return QStringLiteral("ParsedPrompt(title: %1, content: %2, folderName: %3)")
        .arg(title, content, folderName ? *folderName : QStringLiteral("null"));
}

std::optional<QString> decodeMarkdownFile(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

MarkdownReading readMarkdown(QStringView text)
{
    if (text.startsWith(kByteOrderMark))
        text = text.sliced(1);
    QString normalized;
    if (text.contains(u'\r') && everyLineEndIsCrLf(text)) {
        normalized = text.toString();
        normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text = normalized;
    }
    const bool unescape = text.startsWith(kEscapeMarker)
        && (text.size() == kEscapeMarker.size() || text[kEscapeMarker.size()] == u'\n'
            || text[kEscapeMarker.size()] == u'\r');

    MarkdownReading reading;
    qsizetype start = 0;
    while (start <= text.size()) {
        const auto [end, separatorLength] = nextSeparator(text, start);
        QStringView piece = text.sliced(start, end - start).trimmed();
        if (!piece.isEmpty()) {
            // A file edited in two editors can have CRLF in some sections and LF in others; a
            // section that is CRLF throughout reads as the same section in LF. Sections this
            // program writes always hold LF line ends, so a "\r" of their content is kept.
            QString sectionText;
            if (piece.contains(u'\r') && everyLineEndIsCrLf(piece)) {
                sectionText = piece.toString();
                sectionText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                piece = sectionText;
            }
            SectionReading section = parseSection(piece, unescape);
            if (section.prompt)
                reading.prompts.append(std::move(*section.prompt));
            else if (section.fault == SectionFault::noTitle)
                ++reading.withoutTitle;
            else
                ++reading.withoutContent;
        }
        if (separatorLength == 0)
            break;
        start = end + separatorLength;
    }
    return reading;
}

QList<ParsedPrompt> parseMarkdown(QStringView text)
{
    return readMarkdown(text).prompts;
}

std::optional<ParsedPrompt> parsePromptSection(QStringView section)
{
    return parseSection(section, false).prompt;
}

namespace {

bool needsEscape(const QList<ParsedPrompt> &prompts)
{
    for (const ParsedPrompt &prompt : prompts) {
        if (!prompt.content.contains(kRule))
            continue;
        for (QStringView line : QStringView(prompt.content).tokenize(u'\n')) {
            if (isRuleLike(line))
                return true;
        }
    }
    return false;
}

// Hands the file's text to `out` piece by piece, in order.
template <typename Out>
void emitMarkdown(const QList<ParsedPrompt> &prompts, Out &&out)
{
    const bool escape = needsEscape(prompts);
    if (escape) {
        out(kEscapeMarker);
        out(u"\n\n");
    }
    bool first = true;
    for (const ParsedPrompt &prompt : prompts) {
        if (!first)
            out(u"\n---\n\n");
        first = false;
        out(kHeaderPrefix);
        // A header without a title reads back as nothing; the placeholder reads back as the
        // empty title (and other readers render it as an empty heading).
        if (prompt.title.trimmed().isEmpty())
            out(kUntitled);
        else
            out(prompt.title);
        out(u"\n");
        if (prompt.folderName && !prompt.folderName->isEmpty()) {
            out(kFolderPrefix);
            out(*prompt.folderName);
            out(u"\n");
        }
        out(u"\n");
        if (escape && prompt.content.contains(kRule)) {
            for (QStringView line : QStringView(prompt.content).tokenize(u'\n')) {
                if (isRuleLike(line))
                    out(u"\\");
                out(line);
                out(u"\n");
            }
        } else {
            out(prompt.content);
            out(u"\n");
        }
    }
}

} // namespace

QString writeMarkdown(const QList<ParsedPrompt> &prompts)
{
    qsizetype size = kEscapeMarker.size() + 2;
    for (const ParsedPrompt &prompt : prompts)
        size += prompt.title.size() + prompt.content.size() + prompt.folderName.value_or(QString()).size() + 24;
    QString text;
    text.reserve(size);
    emitMarkdown(prompts, [&text](QStringView piece) { text += piece; });
    return text;
}

bool writeMarkdown(const QList<ParsedPrompt> &prompts, QIODevice &device)
{
    // Converted to UTF-8 and written in pieces of about this many code units.
    constexpr qsizetype kChunk = 256 * 1024;
    QString pending;
    pending.reserve(kChunk + 1024);
    bool ok = true;
    auto flush = [&] {
        const QByteArray bytes = pending.toUtf8();
        ok = ok && device.write(bytes) == bytes.size();
        pending.clear();
    };
    emitMarkdown(prompts, [&](QStringView piece) {
        pending += piece;
        if (pending.size() >= kChunk)
            flush();
    });
    flush();
    return ok;
}

} // namespace corvane
