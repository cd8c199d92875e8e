#include "engine/utf8_stream.h"

#include <cstdint>

namespace corvane::engine {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Length of the sequence a lead byte starts, 0 when the byte cannot start one.
int sequenceLength(uint8_t lead)
{
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `byte` may follow `lead` as the first continuation byte; the narrower ranges exclude
// overlong forms, UTF-16 surrogates and code points above U+10FFFF.
bool validSecondByte(uint8_t lead, uint8_t byte)
{
    switch (lead) {
    case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
    case 0xED: return byte >= 0x80 && byte <= 0x9F;
    case 0xF0: return byte >= 0x90 && byte <= 0xBF;
    case 0xF4: return byte >= 0x80 && byte <= 0x8F;
    default: return byte >= 0x80 && byte <= 0xBF;
    }
}

} // namespace

std::string Utf8Stream::push(std::string_view bytes)
{
    pending.append(bytes);
    std::string out;
    size_t i = 0;
    while (i < pending.size()) {
        const auto lead = static_cast<uint8_t>(pending[i]);
        const int length = sequenceLength(lead);
        if (length == 0) {
            out += replacementCharacter;
            ++i;
            continue;
        }
        // Count the bytes that continue the sequence correctly.
        int valid = 1;
        while (valid < length && i + valid < pending.size()) {
            const auto byte = static_cast<uint8_t>(pending[i + valid]);
            const bool ok = valid == 1 ? validSecondByte(lead, byte) : (byte >= 0x80 && byte <= 0xBF);
            if (!ok) break;
            ++valid;
        }
        if (valid == length) {
            out.append(pending, i, length);
            i += length;
        } else if (i + valid == pending.size()) {
            break; // a correct beginning that the next piece may complete
        } else {
            out += replacementCharacter;
            i += valid;
        }
    }
    pending.erase(0, i);
    return out;
}

std::string Utf8Stream::finish()
{
    std::string out = pending.empty() ? std::string() : std::string(replacementCharacter);
    pending.clear();
    return out;
}

} // namespace corvane::engine
