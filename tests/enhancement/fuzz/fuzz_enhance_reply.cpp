// Fuzzes the parsing, checking and assembling of the model's five-field reply. The input is the
// reply, then optionally a 0x1E byte and the user's prompt (else the reply is its own prompt).
// Every reply must give either an enhanced text or one of the three failure reasons, or a
// field-type error; the grammar and the language detection must accept any prompt.
#include "enhancement/enhance_fields.h"
#include "enhancement/language_detection.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace corvane;

namespace {

[[noreturn]] void fail(const char *what, const QString &reply, const QString &prompt)
{
    std::fprintf(stderr, "enhance reply fuzz: %s\n  reply: %s\n  prompt: %s\n", what, qPrintable(reply),
                 qPrintable(prompt));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype separator = bytes.indexOf('\x1e');
    const QString reply = QString::fromUtf8(separator < 0 ? bytes : bytes.left(separator));
    const QString prompt = separator < 0 ? reply : QString::fromUtf8(bytes.mid(separator + 1));

    const QStringList openers = roleOpenersFor(prompt);
    if (openers.isEmpty() || openers.size() > 5)
        fail("role openers out of range", reply, prompt);
    if (!enhanceFieldsGrammar(prompt).contains(QStringLiteral("opener ::= \"") + openers.front()))
        fail("grammar without the first opener", reply, prompt);

    try {
        const FinalStep step = parseEnhanceFields(reply, prompt);
        if (step.failureReason) {
            static const QStringList reasons{QStringLiteral("no_json"), QStringLiteral("decode_error"),
                                             QStringLiteral("empty_fields")};
            if (!reasons.contains(*step.failureReason) || !step.text.isEmpty())
                fail("a failure with text or an unknown reason", reply, prompt);
        } else if (step.text.isEmpty()) {
            fail("success without text", reply, prompt);
        }
    } catch (const EnhanceReplyShapeError &) {
    }
    return 0;
}
