#include "engine/token_sampler.h"

#include <algorithm>
#include <array>
#include <string>
#include <cmath>
#include <limits>

namespace corvane::engine {

namespace {

// Grammar checks run in descending bands of logits. A band starts this far below the top and
// doubles each round; below `everythingBelow` the rest of the vocabulary is checked at once.
constexpr float firstBand = 4.0f;
constexpr float everythingBelow = 64.0f;

} // namespace

TokenSampler::TokenSampler(const llama_vocab *vocab, SamplingSettings settings, uint64_t seed)
    : settings(settings), vocabularySize(llama_vocab_n_tokens(vocab)), random(seed)
{
    work.resize(static_cast<size_t>(vocabularySize));
    indexLeadBytes(vocab);
}

void TokenSampler::indexLeadBytes(const llama_vocab *vocab)
{
    // The grammar sees a token as the text llama.cpp renders for it with special tokens shown.
    leadByte.assign(static_cast<size_t>(vocabularySize), -1);
    leadRepresentative.assign(128, LLAMA_TOKEN_NULL);
    char piece[8];
    for (llama_token token = 0; token < vocabularySize; ++token) {
        if (llama_vocab_is_eog(vocab, token)) continue;
        const int32_t length = llama_token_to_piece(vocab, token, piece, sizeof piece, 0, true);
        if (length == 0 || (length > 0 && static_cast<unsigned char>(piece[0]) >= 0x80)) continue;
        if (length < 0) {
            // Longer than the buffer: only its first byte matters, which the call did not give.
            std::string text(static_cast<size_t>(-length), '\0');
            llama_token_to_piece(vocab, token, text.data(), -length, 0, true);
            if (static_cast<unsigned char>(text[0]) < 0x80 && text[0] != 0) leadByte[static_cast<size_t>(token)] = text[0];
            continue;
        }
        if (piece[0] == 0) continue;
        leadByte[static_cast<size_t>(token)] = piece[0];
        if (length == 1 && leadRepresentative[static_cast<size_t>(piece[0])] == LLAMA_TOKEN_NULL) {
            leadRepresentative[static_cast<size_t>(piece[0])] = token;
        }
    }
    for (int16_t &lead : leadByte) {
        if (lead >= 0 && leadRepresentative[static_cast<size_t>(lead)] == LLAMA_TOKEN_NULL) lead = -1;
    }
}

void TokenSampler::reset(const std::vector<llama_token> &prompt)
{
    history = prompt;
}

void TokenSampler::reseed(uint64_t seed)
{
    random.seed(seed);
}

void TokenSampler::remember(llama_token token)
{
    history.push_back(token);
}

void TokenSampler::applyPenalties(const float *logits)
{
    std::copy(logits, logits + vocabularySize, work.begin());
    if (settings.repeatPenalty == 1.0f || settings.penaltyLastN <= 0) return;
    const size_t window = std::min(history.size(), static_cast<size_t>(settings.penaltyLastN));
    std::vector<llama_token> recent(history.end() - static_cast<std::ptrdiff_t>(window), history.end());
    std::sort(recent.begin(), recent.end());
    recent.erase(std::unique(recent.begin(), recent.end()), recent.end());
    for (llama_token token : recent) {
        if (token < 0 || token >= vocabularySize) continue;
        float &logit = work[static_cast<size_t>(token)];
        logit = logit <= 0.0f ? logit * settings.repeatPenalty : logit / settings.repeatPenalty;
    }
}

bool TokenSampler::grammarAllows(llama_sampler *grammar, llama_token token)
{
    llama_token_data data{token, work[static_cast<size_t>(token)], 0.0f};
    llama_token_data_array array{&data, 1, -1, false};
    llama_sampler_apply(grammar, &array);
    return std::isfinite(data.logit);
}

// Top-p keeps the shortest run of most probable tokens whose probabilities add up to at least
// `topP`; min-p then keeps those within a factor `minP` of the most probable one. Both sets are
// runs of the most probable tokens, so their intersection is the shorter run: the min-p set
// (found in one pass, and small) is sorted only when top-p could cut it shorter. The total mass
// is known only within bounds while the grammar has not yet judged every token; the result is
// exact when both bounds give the same cut.
bool TokenSampler::truncate(std::vector<Candidate> &allowed, float maxLogit, double massLow, double massHigh)
{
    const float floor = maxLogit + std::log(settings.minP);
    std::erase_if(allowed, [floor](const Candidate &c) { return c.logit < floor; });
    double keptMass = 0.0;
    for (const Candidate &c : allowed) keptMass += std::exp(static_cast<double>(c.logit - maxLogit));
    if (keptMass < settings.topP * massLow) return true;

    std::sort(allowed.begin(), allowed.end(), [](const Candidate &a, const Candidate &b) { return a.logit > b.logit; });
    const auto cut = [&](double total) {
        double sum = 0.0;
        for (size_t i = 0; i < allowed.size(); ++i) {
            sum += std::exp(static_cast<double>(allowed[i].logit - maxLogit));
            if (sum >= settings.topP * total) return i + 1;
        }
        return allowed.size();
    };
    const size_t low = cut(massLow);
    if (low != cut(massHigh)) return false;
    allowed.resize(low);
    return true;
}

llama_token TokenSampler::drawFrom(const std::vector<Candidate> &candidates, float maxLogit)
{
    double total = 0.0;
    for (const Candidate &c : candidates) total += std::exp(static_cast<double>(c.logit - maxLogit) / settings.temperature);
    double point = std::uniform_real_distribution<double>(0.0, total)(random);
    for (const Candidate &c : candidates) {
        point -= std::exp(static_cast<double>(c.logit - maxLogit) / settings.temperature);
        if (point < 0.0) return c.id;
    }
    return candidates.back().id;
}

TokenSampler::Draw TokenSampler::draw(const float *logits, llama_sampler *grammar)
{
    applyPenalties(logits);
    const float maxLogit = *std::max_element(work.begin(), work.end());
    const float floor = maxLogit + std::log(settings.minP);
    kept.clear();
    double mass = 0.0;
    for (int32_t i = 0; i < vocabularySize; ++i) {
        const float logit = work[static_cast<size_t>(i)];
        mass += std::exp(static_cast<double>(logit - maxLogit));
        if (logit >= floor) kept.push_back({i, logit});
    }
    truncate(kept, maxLogit, mass, mass);
    const llama_token token = drawFrom(kept, maxLogit);
    if (grammar == nullptr || grammarAllows(grammar, token)) return {Outcome::Token, token};
    return drawUnderGrammar(grammar);
}

// Repeats the draw over the tokens the grammar allows. The grammar judges the most probable
// tokens first, band by band, and stops as soon as the tokens not yet judged are too improbable
// to change which tokens top-p and min-p keep; only then is the rest of the vocabulary skipped.
TokenSampler::Draw TokenSampler::drawUnderGrammar(llama_sampler *grammar)
{
    const float top = *std::max_element(work.begin(), work.end());

    // First the one-byte tokens: a first byte the grammar rejects rules out its whole group.
    batch.clear();
    for (llama_token token : leadRepresentative) {
        if (token != LLAMA_TOKEN_NULL) batch.push_back({token, 0.0f, 0.0f});
    }
    std::array<bool, 128> leadAllowed{};
    if (!batch.empty()) {
        llama_token_data_array array{batch.data(), batch.size(), -1, false};
        llama_sampler_apply(grammar, &array);
        for (size_t i = 0; i < batch.size(); ++i) {
            leadAllowed[static_cast<size_t>(leadByte[static_cast<size_t>(batch[i].id)])] = std::isfinite(batch[i].logit);
        }
    }
    const auto possible = [&](int32_t token) {
        const int16_t lead = leadByte[static_cast<size_t>(token)];
        return lead < 0 || leadAllowed[static_cast<size_t>(lead)];
    };

    std::vector<Candidate> allowed;
    float upper = std::numeric_limits<float>::infinity();
    float band = firstBand;
    float allowedMax = -std::numeric_limits<float>::infinity();
    for (;;) {
        const bool everything = band >= everythingBelow;
        const float lower = everything ? -std::numeric_limits<float>::infinity() : top - band;
        batch.clear();
        for (int32_t i = 0; i < vocabularySize; ++i) {
            const float logit = work[static_cast<size_t>(i)];
            if (logit < upper && logit >= lower && possible(i)) batch.push_back({i, logit, 0.0f});
        }
        if (!batch.empty()) {
            llama_token_data_array array{batch.data(), batch.size(), -1, false};
            llama_sampler_apply(grammar, &array);
            for (const llama_token_data &d : batch) {
                if (!std::isfinite(d.logit)) continue;
                allowed.push_back({d.id, work[static_cast<size_t>(d.id)]});
                allowedMax = std::max(allowedMax, allowed.back().logit);
            }
        }
        upper = lower;
        if (!allowed.empty() && (everything || lower <= allowedMax + std::log(settings.minP))) {
            double low = 0.0;
            for (const Candidate &c : allowed) low += std::exp(static_cast<double>(c.logit - allowedMax));
            double unjudged = 0.0;
            if (!everything) {
                for (int32_t i = 0; i < vocabularySize; ++i) {
                    const float logit = work[static_cast<size_t>(i)];
                    if (logit < lower && possible(i)) unjudged += std::exp(static_cast<double>(logit - allowedMax));
                }
            }
            kept = allowed;
            if (truncate(kept, allowedMax, low, low + unjudged)) return {Outcome::GrammarToken, drawFrom(kept, allowedMax)};
        }
        if (everything) return {Outcome::GrammarExhausted, LLAMA_TOKEN_NULL};
        band *= 2.0f;
    }
}

} // namespace corvane::engine
