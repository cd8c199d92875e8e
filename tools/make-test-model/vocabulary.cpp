/*
 * Builds the byte-level vocabulary in a fixed order: 256 single-byte tokens, then printable
 * strings enumerated by length, then an optional steering token, then the three control tokens.
 * Each token is recorded in three parallel vectors (text, type, printable flag), and every append
 * goes to all three, so they always keep the same length.
 */
#include "vocabulary.h"

#include <array>
#include <stdexcept>

namespace corvane::testmodel {

namespace {

constexpr uint32_t controlTokens = 3;

// Encodes one code point as UTF-8; the byte map's values stay below 0x800, so only the one- and
// two-byte branches run here.
void appendUtf8(std::string &out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// GPT-2's reversible mapping of bytes to printable characters: bytes that are printable in
// Latin-1 stand for themselves, the others are moved to code points from 256 on.
std::array<uint32_t, 256> byteCharacters()
{
    std::array<uint32_t, 256> map{};
    uint32_t next = 256;
    for (uint32_t b = 0; b < 256; ++b) {
        const bool keeps = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        // Moved bytes take consecutive code points in byte order, so bytes 0 to 32 become 256 to
        // 288 and the space becomes 288, written as the two bytes C4 A0.
        map[b] = keeps ? b : next++;
    }
    return map;
}

} // namespace

Vocabulary makeVocabulary(uint32_t size, const std::string &steer)
{
    const uint32_t steerTokens = steer.empty() ? 0 : 1;
    if (size < 256 + controlTokens + steerTokens) {
        throw std::invalid_argument("the vocabulary needs at least " + std::to_string(256 + controlTokens + steerTokens) + " tokens");
    }
    const auto characters = byteCharacters();
    Vocabulary vocabulary;
    const auto add = [&](const std::string &bytes, int32_t type) {
        std::string text;
        // Printability is checked on the raw bytes, not the mapped text, and only normal tokens
        // can qualify.
        bool printable = type == 1;
        for (unsigned char c : bytes) {
            appendUtf8(text, characters[c]);
            printable = printable && c >= 32 && c <= 126;
        }
        vocabulary.tokens.push_back(text);
        vocabulary.types.push_back(type);
        vocabulary.printable.push_back(printable);
    };
    for (uint32_t b = 0; b < 256; ++b) add(std::string(1, static_cast<char>(b)), 1);

    // Longer tokens enumerate printable strings by length: all pairs, then all triples, …
    const uint32_t wanted = size - controlTokens - steerTokens;
    std::string word;
    // With the default size of 259 and no steer, the target is 256, so no longer tokens are made.
    for (size_t length = 2; vocabulary.tokens.size() < wanted; ++length) {
        std::vector<int> digits(length, 0);
        while (vocabulary.tokens.size() < wanted) {
            word.clear();
            // Each digit from 0 to 94 picks a character from space to tilde.
            for (int d : digits) word += static_cast<char>(32 + d);
            add(word, 1);
            // The digits count like an odometer in base 95, last digit fastest, so "a~" is
            // followed by "b ". When every digit wraps, i reaches 0 and the next length starts.
            size_t i = length;
            while (i > 0 && ++digits[i - 1] == 95) digits[--i] = 0;
            if (i == 0) break;
        }
    }

    if (!steer.empty()) {
        vocabulary.steer = static_cast<int64_t>(vocabulary.tokens.size());
        add(steer, 1);
        vocabulary.printable.back() = false; // favoured by its own weight, not the printable one
    }

    // With size 259 the control tokens get indices 256, 257 and 258.
    vocabulary.endOfText = static_cast<uint32_t>(vocabulary.tokens.size());
    vocabulary.tokens.push_back("<|endoftext|>");
    vocabulary.imStart = vocabulary.endOfText + 1;
    vocabulary.tokens.push_back("<|im_start|>");
    vocabulary.imEnd = vocabulary.endOfText + 2;
    vocabulary.tokens.push_back("<|im_end|>");
    for (uint32_t i = 0; i < controlTokens; ++i) {
        vocabulary.types.push_back(3);
        vocabulary.printable.push_back(false);
    }
    return vocabulary;
}

} // namespace corvane::testmodel
