#pragma once

#include "engine/event_writer.h"
#include "engine/token_sampler.h"

#include <llama.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::engine {

struct LoadRequest {
    std::string path;
    uint32_t contextSize = 8192;
};

struct GenerateRequest {
    int64_t id = 0;
    std::string system;
    std::string user;
    std::optional<std::string> grammar; // GBNF with rule "root"; none (or empty) for free text
    int32_t maxTokens = 700;
    std::optional<uint64_t> seed; // none: the draws go on from the helper's own random state
};

// The loaded model and its context. Created and used on the generation worker only: every
// member function runs there. The stop flags belong to the request reader, which sets them
// while a call runs; a set flag ends a generation within one token, or inside the evaluation
// of a long prompt through llama.cpp's abort callback.
//
// The memory (KV cache) keeps the system turn of the last prompt between generations. A prompt
// is always evaluated in two parts, the system turn and the rest, so a prompt whose system turn
// is already in memory gives exactly the logits a fresh context would: the same computations
// on the same inputs, only one of them done earlier.
class EngineSession {
public:
    EngineSession(EventWriter &events, const std::atomic<bool> &stopRequested, const std::atomic<bool> &closing);
    ~EngineSession();
    EngineSession(const EngineSession &) = delete;
    EngineSession &operator=(const EngineSession &) = delete;

    // Writes `loaded` or an `error`.
    void load(const LoadRequest &request);
    // Writes the `piece` events and gives the final `done` or `error` event, which the caller
    // writes once it has marked the helper idle again.
    Json generate(const GenerateRequest &request);
    // Frees model and context and writes `unloaded`.
    void unload();

private:
    struct ModelDeleter {
        void operator()(llama_model *model) const { llama_model_free(model); }
    };
    struct ContextDeleter {
        void operator()(llama_context *context) const { llama_free(context); }
    };
    struct SamplerDeleter {
        void operator()(llama_sampler *sampler) const { llama_sampler_free(sampler); }
    };
    using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;

    Json failure(int64_t id, const char *kind, const std::string &message) const;
    std::optional<std::string> applyTemplate(const std::vector<llama_chat_message> &messages, bool openReply) const;
    std::optional<std::string> formatPrompt(const GenerateRequest &request) const;
    size_t systemTurnLength(const GenerateRequest &request, const std::vector<llama_token> &tokens) const;
    size_t reusablePrefix(const std::vector<llama_token> &tokens, size_t systemTurn);
    // Evaluates tokens [from, to) of `tokens` after what the memory holds; gives llama_decode's
    // status (0 on success, 2 when stopped).
    int32_t evaluate(const std::vector<llama_token> &tokens, size_t from, size_t to);
    void forgetMemory();
    std::vector<llama_token> tokenize(const std::string &text) const;
    std::string tokenText(llama_token token) const;
    bool stopping() const;

    EventWriter &events;
    const std::atomic<bool> &stopRequested;
    const std::atomic<bool> &closing;
    std::unique_ptr<llama_model, ModelDeleter> model;
    std::unique_ptr<llama_context, ContextDeleter> context;
    const llama_vocab *vocab = nullptr;
    std::string chatTemplate; // the model's own template, or "chatml"
    std::unique_ptr<TokenSampler> sampler;
    // The tokens whose keys and values the memory holds, in order from position 0, and how many
    // of them form a system turn evaluated on its own (0: none that can be reused).
    std::vector<llama_token> remembered;
    size_t rememberedSystemTurn = 0;
};

} // namespace corvane::engine
