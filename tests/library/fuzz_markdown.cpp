// Fuzzes the Markdown library reader on arbitrary bytes and checks what every read must give:
// well-formed sections, and a file written from them that reads back as the same sections.
#include "library/markdown.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using corvane::ParsedPrompt;

namespace {

[[noreturn]] void fail(const char *what, const QList<ParsedPrompt> &first,
                       const QList<ParsedPrompt> &again)
{
    std::fprintf(stderr, "markdown fuzz: %s\n", what);
    for (const auto &p : first)
        std::fprintf(stderr, "  read:  %s\n", qPrintable(p.toString()));
    for (const auto &p : again)
        std::fprintf(stderr, "  again: %s\n", qPrintable(p.toString()));
    std::abort();
}

bool wellFormed(const ParsedPrompt &p)
{
    // An empty title comes only from the untitled placeholder.
    const bool titleOk = p.title == p.title.trimmed();
    const bool contentOk = !p.content.isEmpty() && !p.content.back().isSpace();
    const bool folderOk = !p.folderName || (!p.folderName->isEmpty() && *p.folderName == p.folderName->trimmed());
    return titleOk && contentOk && folderOk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                     static_cast<qsizetype>(size));
    const std::optional<QString> text = corvane::decodeMarkdownFile(bytes);
    if (!text)
        return 0;
    (void)corvane::parsePromptSection(*text);
    const QList<ParsedPrompt> first = corvane::parseMarkdown(*text);
    for (const ParsedPrompt &p : first) {
        if (!wellFormed(p))
            fail("ill-formed section", first, {});
    }
    const QList<ParsedPrompt> again = corvane::parseMarkdown(corvane::writeMarkdown(first));
    if (again != first)
        fail("written sections read back differently", first, again);
    return 0;
}
