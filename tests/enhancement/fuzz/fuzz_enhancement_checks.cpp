// Fuzzes the output checks and the title clean-up on two arbitrary texts (split at the first
// 0x1E byte), and checks the properties every input keeps: a text is never an edit of itself,
// cleaning is stable, titles stay within 50 characters, and slots and stems have their shapes.
#include "dialogs/edit_size.h"
#include "enhancement/output_checks.h"
#include "enhancement/title_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace corvane;
using namespace corvane::checks_detail;

namespace {

// Prints both texts to stderr and aborts, so the fuzzer records the input as a crash; returning
// normally would hide the failure.
[[noreturn]] void fail(const char *what, const QString &a, const QString &b)
{
    std::fprintf(stderr, "enhancement checks fuzz: %s\n  a: %s\n  b: %s\n", what, qPrintable(a), qPrintable(b));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // fromRawData wraps the fuzzer's buffer without copying, so nothing built here may outlive
    // this call; a and b are decoded into their own QStrings at once.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The first 0x1E byte splits the input, so "ab\x1Ecd" gives a = "ab" and b = "cd"; with no
    // 0x1E byte, b is empty and the two-text checks compare a against nothing.
    const qsizetype separator = bytes.indexOf('\x1e');
    const QString a = QString::fromUtf8(separator < 0 ? bytes : bytes.left(separator));
    const QString b = separator < 0 ? QString() : QString::fromUtf8(bytes.mid(separator + 1));

    // Reflexivity: any text compared with itself must be edit size "none" and have the same words.
    if (classifyEditSize(a, a) != QStringLiteral("none") || !sameWords(a, a))
        fail("a text is an edit of itself", a, b);
    const QString edit = classifyEditSize(a, b);
    if (edit != QStringLiteral("none") && edit != QStringLiteral("light") && edit != QStringLiteral("heavy"))
        fail("unknown edit size", a, b);
    // "none" must hold exactly when sameWords does, in both directions.
    if ((edit == QStringLiteral("none")) != sameWords(a, b))
        fail("edit size none disagrees with same words", a, b);

    for (const QString &placeholder : placeholdersIn(a))
        if (!a.contains(placeholder))
            fail("placeholder not in its text", a, b);
    // These shape checks apply only when the optional holds a value; an empty result is always
    // allowed.
    if (const auto block = embeddedBlock(a); block && block->size() != 30)
        fail("embedded block not 30 characters", a, b);
    if (const auto stem = leadingStem(a); stem && (stem->isEmpty() || stem->size() > 5))
        fail("leading stem out of range", a, b);
    if (const auto slot = missingInputSlot(a); slot && !(slot->startsWith(QStringLiteral("{{")) && slot->endsWith(QStringLiteral("}}"))))
        fail("slot is not a placeholder", a, b);

    // The results of these calls are discarded: they only have to return on any input without
    // crashing.
    taskKeepsIntent(a, b);
    talksAboutPrompting(a, b);
    scaffoldingCoheres(a, b);
    promptIsBarePhrase(a);
    promptCarriesNoBackground(a);
    alreadyEndsReady(a);
    stripTaskMetaWrapper(a);

    // Idempotence: a second strip over already stripped text must change nothing.
    const QString stripped = stripInventedSpecifics(a.trimmed(), b);
    if (stripInventedSpecifics(stripped, b) != stripped)
        fail("stripping invented specifics is not stable", a, b);
    const QString tidy = tidyClause(a.trimmed(), b);
    // The +1 allows one appended full stop, so a 10-character "Write text" may become an
    // 11-character "Write text." but no longer.
    if (tidy.size() > a.trimmed().size() + 1)
        fail("tidying grew the field by more than a full stop", a, b);

    // Titles must stay within 50 characters and carry no leading or trailing whitespace.
    const QString title = normaliseTitle(a);
    if (title.size() > 50 || title != title.trimmed())
        fail("title too long or with surrounding blanks", a, b);
    stripControlTokens(a);
    return 0;
}
