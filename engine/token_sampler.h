#pragma once

#include <llama.h>

#include <cstdint>
#include <random>
#include <vector>

namespace corvane::engine {

// The one fixed set of generation settings. Anything not listed keeps llama.cpp's default
// (the repetition penalty looks back 64 tokens; top-k is disabled).
struct SamplingSettings {
    float temperature = 0.35f;
    float topP = 0.95f;
    float minP = 0.05f;
    float repeatPenalty = 1.05f;
    int penaltyLastN = 64;
};

// Draws tokens with the same distribution as llama.cpp's sampler chain (repetition penalty,
// top-p, min-p, temperature, random draw, in that order) and its grammar handling (the model's
// own choice is kept when the grammar accepts it; otherwise the draw is repeated over the
// tokens the grammar allows), without the two costs that chain pays on large vocabularies:
// sorting every token for top-p and running the grammar over every token.
//
// Used by the generation worker only; not thread-safe.
class TokenSampler {
public:
    enum class Outcome {
        Token,            // `token` is the model's own choice (accepted by the grammar, if any)
        GrammarToken,     // the grammar rejected the model's choice; `token` was drawn among allowed ones
        GrammarExhausted, // the grammar allows no token at all
    };
    struct Draw {
        Outcome outcome = Outcome::Token;
        llama_token token = LLAMA_TOKEN_NULL;
    };

    TokenSampler(const llama_vocab *vocab, SamplingSettings settings, uint64_t seed);

    // Starts a new generation: the penalty window starts with the prompt's tokens, as in
    // llama.cpp's own completion program.
    void reset(const std::vector<llama_token> &prompt);
    // Restarts the random draws from `seed`, so that equal logits give equal tokens.
    void reseed(uint64_t seed);
    // Records a chosen token for the repetition penalty.
    void remember(llama_token token);
    // Draws the next token from `logits` (one per vocabulary entry). `grammar` (may be null) is
    // only consulted, never advanced: the caller accepts the chosen token into it.
    Draw draw(const float *logits, llama_sampler *grammar);

private:
    struct Candidate {
        llama_token id;
        float logit;
    };

    void applyPenalties(const float *logits);
    bool grammarAllows(llama_sampler *grammar, llama_token token);
    // Keeps the top-p and min-p survivors of `allowed` (whose largest logit is `maxLogit`), given
    // bounds on the total probability mass of all allowed tokens relative to exp(maxLogit).
    // Gives false when the bounds are too far apart to decide.
    bool truncate(std::vector<Candidate> &allowed, float maxLogit, double massLow, double massHigh);
    llama_token drawFrom(const std::vector<Candidate> &kept, float maxLogit);
    Draw drawUnderGrammar(llama_sampler *grammar);
    void indexLeadBytes(const llama_vocab *vocab);

    SamplingSettings settings;
    int32_t vocabularySize;
    std::mt19937_64 random;
    std::vector<llama_token> history;
    std::vector<float> work;
    std::vector<Candidate> kept;
    std::vector<llama_token_data> batch;
    // A grammar that rejects a token's first character rejects the token. Tokens are grouped by
    // their first byte (ASCII only, -1 for tokens always judged one by one: end-of-generation
    // tokens, empty or non-ASCII pieces, bytes without a one-byte token), and one one-byte token
    // per group tells whether the group can be allowed at all.
    std::vector<int16_t> leadByte;
    std::vector<llama_token> leadRepresentative; // per ASCII byte; LLAMA_TOKEN_NULL when none
};

} // namespace corvane::engine
