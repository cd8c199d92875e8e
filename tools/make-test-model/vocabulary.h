#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testmodel {

// A byte-level vocabulary in the form llama.cpp's "gpt2" tokenizer reads: one token per byte
// (written through GPT-2's byte-to-character mapping), then tokens of two, three, … printable
// ASCII characters up to the requested size, then the ChatML control tokens. There are no
// merges, so text tokenizes into single bytes while the model may still emit longer tokens.
struct Vocabulary {
    std::vector<std::string> tokens;
    std::vector<int32_t> types;       // llama.cpp token types: 1 normal, 3 control
    std::vector<bool> printable;      // the token's bytes are all printable ASCII
    uint32_t endOfText = 0;
    uint32_t imStart = 0;
    uint32_t imEnd = 0;
    int64_t steer = -1; // the steering token's index, or -1
};

// `size` counts every token, control tokens included; at least 259, one more with `steer`.
// A non-empty `steer` becomes one token of its own, just before the control tokens.
Vocabulary makeVocabulary(uint32_t size, const std::string &steer = {});

} // namespace corvane::testmodel
