#pragma once

#include <ggml.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::testmodel {

// The shape and contents of a generated llama-architecture model.
struct ModelShape {
    uint32_t vocabularySize = 259;
    uint32_t embedding = 64;
    uint32_t layers = 2;
    uint32_t heads = 4;
    uint32_t kvHeads = 2;
    uint32_t feedForward = 128;
    uint32_t contextLength = 8192;
    ggml_type weightType = GGML_TYPE_F32; // f32, f16 or q8_0; norms always stay f32
    uint64_t seed = 1;
    // Tilts the output layer so that printable ASCII tokens are far more likely than raw bytes
    // and control tokens: random weights then write text-like output and rarely end on their own.
    bool printableBias = true;
    // Tilts it further towards the one-byte tokens of lower-case letters and the space: the pick
    // is then among a few likely tokens, as a trained model's is, and inside a JSON string a
    // grammar nearly always allows it.
    bool peaked = false;
    std::optional<std::string> chatTemplate; // none: the file has no template
    // A text that becomes one token the model picks far above all others, with the end token
    // next: under a grammar that accepts the text, the reply is exactly that text.
    std::string steer;
};

// Writes the model as GGUF; throws std::runtime_error on failure. Tensor data is produced and
// written row block by row block, so even the 0.5B shape needs little memory.
void writeModel(const ModelShape &shape, const std::string &path);

} // namespace corvane::testmodel
