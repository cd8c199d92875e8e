/*
 * Runs one llama.cpp model for the helper. load checks the file, creates the model and a context
 * whose abort callback watches the stop flags, picks a chat template and writes `loaded`. generate
 * renders the request through that template and tokenizes it. It keeps the cached system turn when
 * it matches, evaluates the system turn and the rest as separate ranges, then samples token by
 * token: it writes `piece` events and returns the final `done` or `error` event. `remembered` and
 * `rememberedSystemTurn` mirror what the KV cache holds, and a stop or decode failure during
 * prompt evaluation clears both through forgetMemory.
 */
#include "engine/engine_session.h"

#include "engine/log_sink.h"
#include "engine/utf8_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace corvane::engine {

namespace {

using Clock = std::chrono::steady_clock;

int64_t millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One thread per core. CORVANE_ENGINE_THREADS overrides it for measurements: ggml's threads
// wait for each other by spinning, which on a machine whose cores are busy with other work
// can cost more than the extra thread gains.
int32_t threadCount()
{
    // atoi gives 0 for text that is not a number, so such a value, like 0 or a negative count,
    // falls back to the core count.
    if (const char *forced = std::getenv("CORVANE_ENGINE_THREADS")) {
        const int value = std::atoi(forced);
        if (value > 0) return value;
    }
    // hardware_concurrency may report 0 when the count is unknown; the max with 1 keeps at least
    // one thread.
    return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

// Tells a missing or foreign file apart from a damaged model before llama.cpp reads it.
std::optional<std::string> fileProblem(const std::string &path)
{
    // Only the first four bytes are read. A file shorter than that, or with other leading bytes,
    // is reported as not GGUF, so llama.cpp's own failure text is left for files that pass this
    // check.
    std::ifstream file(path, std::ios::binary);
    if (!file) return "cannot open " + path;
    char magic[4] = {};
    file.read(magic, sizeof magic);
    if (file.gcount() != 4 || std::string_view(magic, 4) != "GGUF") return path + " is not a GGUF file";
    return std::nullopt;
}

// Joins the logged detail when there is any, e.g. "cannot load m.gguf" with detail "bad tensor"
// gives "cannot load m.gguf: bad tensor"; an empty detail leaves the message as it is.
std::string withDetail(std::string message, const std::string &detail)
{
    if (!detail.empty()) message += ": " + detail;
    return message;
}

} // namespace

// Only references are kept, so the writer and both flags must outlive the session; serveRequests
// declares them before it.
EngineSession::EngineSession(EventWriter &events, const std::atomic<bool> &stopRequested, const std::atomic<bool> &closing)
    : events(events), stopRequested(stopRequested), closing(closing)
{
}

EngineSession::~EngineSession() = default;

bool EngineSession::stopping() const
{
    return stopRequested.load(std::memory_order_relaxed) || closing.load(std::memory_order_relaxed);
}

void EngineSession::load(const LoadRequest &request)
{
    // One model per helper: a second load is refused and the loaded model is left untouched.
    if (model) {
        events.error(std::nullopt, "protocol", "a model is already loaded; start another helper for another model");
        return;
    }
    if (auto problem = fileProblem(request.path)) {
        events.error(std::nullopt, "load", *problem);
        return;
    }
    const auto start = Clock::now();
    // Drops error text logged earlier, so that the detail quoted on a failure below comes from
    // this load only.
    takeLoggedError();

    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 999;
    // Closing the helper's input while a large model loads ends the load early.
    modelParams.progress_callback = [](float, void *closing) { return !static_cast<std::atomic<bool> *>(closing)->load(); };
    // The progress callback returns false once `closing` is set, which makes llama.cpp give up the
    // load. The cast only fits the void pointer slot, since the callback reads the flag and never
    // writes it.
    modelParams.progress_callback_user_data = const_cast<std::atomic<bool> *>(&closing);
    model.reset(llama_model_load_from_file(request.path.c_str(), modelParams));
    if (!model) {
        events.error(std::nullopt, "load", withDetail("cannot load " + request.path, takeLoggedError()));
        return;
    }

    llama_context_params contextParams = llama_context_default_params();
    contextParams.n_ctx = request.contextSize;
    contextParams.n_threads = threadCount();
    contextParams.n_threads_batch = threadCount();
    // Returns true while a stop or close is pending, which makes llama_decode abort; evaluate
    // reports that as status 2.
    contextParams.abort_callback = [](void *session) { return static_cast<EngineSession *>(session)->stopping(); };
    contextParams.abort_callback_data = this;
    context.reset(llama_init_from_model(model.get(), contextParams));
    if (!context) {
        // The model is freed when its context cannot be created, so a later load is not refused as
        // a second model.
        model.reset();
        events.error(std::nullopt, "load", withDetail("cannot create a context for " + request.path, takeLoggedError()));
        return;
    }
    vocab = llama_model_get_vocab(model.get());

    // llama.cpp recognises templates by their patterns; one it does not know falls back to ChatML.
    const char *own = llama_model_chat_template(model.get(), nullptr);
    chatTemplate = "chatml";
    if (own != nullptr) {
        // Renders a one-message conversation into a small buffer as a probe. A negative result
        // means llama.cpp does not recognise the template, so ChatML stays; a render longer than
        // the buffer still returns a non-negative length and keeps the template.
        const llama_chat_message probe{"user", "x"};
        char buffer[256];
        if (llama_chat_apply_template(own, &probe, 1, true, buffer, sizeof buffer) >= 0) chatTemplate = own;
    }
    // Default settings with a seed from random_device; a request's own seed replaces the random
    // state in generate.
    sampler = std::make_unique<TokenSampler>(vocab, SamplingSettings{}, std::random_device{}());

    // "template" reads "model" only when the model's own template was kept, and "chatml" both when
    // it had none and when the probe rejected it.
    events.write(Json{{"ev", "loaded"},
                      {"n_ctx", llama_n_ctx(context.get())},
                      {"n_vocab", llama_vocab_n_tokens(vocab)},
                      {"load_ms", millisecondsSince(start)},
                      {"template", own != nullptr && chatTemplate == own ? "model" : "chatml"}});
}

// Builds the event without writing it, so generate can return it to the caller, which writes it
// after clearing `busy`.
Json EngineSession::failure(int64_t id, const char *kind, const std::string &message) const
{
    return Json{{"ev", "error"}, {"id", id}, {"kind", kind}, {"message", message}};
}

std::optional<std::string> EngineSession::applyTemplate(const std::vector<llama_chat_message> &messages, bool openReply) const
{
    // First guess of the rendered size: 256 bytes plus twice each message's length, e.g. messages
    // of 100 and 50 bytes give 556.
    size_t size = 256;
    for (const llama_chat_message &message : messages) size += 2 * std::strlen(message.content);
    std::string text(size, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int32_t length = llama_chat_apply_template(chatTemplate.c_str(), messages.data(), messages.size(), openReply,
                                                         text.data(), static_cast<int32_t>(text.size()));
        if (length < 0) return std::nullopt;
        if (static_cast<size_t>(length) <= text.size()) {
            text.resize(static_cast<size_t>(length));
            return text;
        }
        // llama_chat_apply_template returns the full length even when the buffer is too small, so
        // the buffer grows to exactly that and the second attempt fits; a second render that still
        // does not fit counts as a failure.
        text.resize(static_cast<size_t>(length));
    }
    return std::nullopt;
}

std::optional<std::string> EngineSession::formatPrompt(const GenerateRequest &request) const
{
    std::vector<llama_chat_message> messages;
    // An empty system text adds no system message, so the prompt is the user turn alone and
    // systemTurnLength then gives 0.
    if (!request.system.empty()) messages.push_back({"system", request.system.c_str()});
    messages.push_back({"user", request.user.c_str()});
    // openReply appends the assistant's opening, so sampling continues as the reply.
    return applyTemplate(messages, true);
}

// The number of leading tokens of the prompt that are its system turn, or 0 when the template
// does not render the system message as a turn of its own that starts the prompt (some fold it
// into the user's turn), or the tokens do not split cleanly there.
size_t EngineSession::systemTurnLength(const GenerateRequest &request, const std::vector<llama_token> &tokens) const
{
    if (request.system.empty()) return 0;
    // The system message is rendered alone, without a reply opening, to find the tokens its turn
    // contributes at the start of the full prompt.
    const auto turn = applyTemplate({{"system", request.system.c_str()}}, false);
    if (!turn || turn->empty()) return 0;
    const std::vector<llama_token> head = tokenize(*turn);
    // The head must match the prompt token for token and be strictly shorter, leaving at least one
    // token after it; e.g. a 40-token system turn in a 120-token prompt gives 40.
    if (head.empty() || head.size() >= tokens.size() || !std::equal(head.begin(), head.end(), tokens.begin())) return 0;
    return head.size();
}

// How much of the memory this prompt can keep: its system turn when the memory holds that same
// turn, evaluated on its own; otherwise nothing.
size_t EngineSession::reusablePrefix(const std::vector<llama_token> &tokens, size_t systemTurn)
{
    // Reuse needs the same system-turn length as the last complete prompt, enough remembered
    // tokens and identical leading tokens; anything else gives 0 and makes generate clear the
    // memory.
    if (systemTurn == 0 || systemTurn != rememberedSystemTurn || remembered.size() < systemTurn ||
        !std::equal(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(systemTurn), remembered.begin())) {
        return 0;
    }
    llama_memory_t memory = llama_get_memory(context.get());
    // Removes every cached position from systemTurn on (the previous user turn and reply), then
    // checks that the cache ends at position systemTurn - 1. A failed removal or any other end
    // means nothing is reused.
    if (!llama_memory_seq_rm(memory, 0, static_cast<llama_pos>(systemTurn), -1) ||
        llama_memory_seq_pos_max(memory, 0) != static_cast<llama_pos>(systemTurn) - 1) {
        return 0;
    }
    // The mirror is cut to match the cache, which now holds the system turn only.
    remembered.resize(systemTurn);
    return systemTurn;
}

void EngineSession::forgetMemory()
{
    // Clears the cache with its data, then resets the mirror, so the next prompt is evaluated from
    // position 0 and nothing counts as reusable.
    llama_memory_clear(llama_get_memory(context.get()), true);
    remembered.clear();
    rememberedSystemTurn = 0;
}

int32_t EngineSession::evaluate(const std::vector<llama_token> &tokens, size_t from, size_t to)
{
    // Evaluates in slices of at most n_batch tokens, e.g. 1100 tokens with a batch of 512 go in as
    // 512, 512 and 76.
    const auto batchSize = static_cast<size_t>(llama_n_batch(context.get()));
    std::vector<llama_token> input(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.begin() + static_cast<std::ptrdiff_t>(to));
    for (size_t at = 0; at < input.size(); at += batchSize) {
        const auto count = static_cast<int32_t>(std::min(batchSize, input.size() - at));
        const int32_t status = llama_decode(context.get(), llama_batch_get_one(input.data() + at, count));
        if (status != 0) return status;
        // A stop seen after a slice that succeeded returns 2 like llama.cpp's own abort, before
        // that slice is added to `remembered`; generate clears the memory in that case.
        if (stopping()) return 2;
        // `remembered` grows only by slices that llama_decode accepted, keeping it in step with
        // the cache.
        remembered.insert(remembered.end(), input.begin() + static_cast<std::ptrdiff_t>(at), input.begin() + static_cast<std::ptrdiff_t>(at) + count);
    }
    return 0;
}

std::vector<llama_token> EngineSession::tokenize(const std::string &text) const
{
    // Special tokens are parsed so that the template's chat markers become control tokens.
    const auto length = static_cast<int32_t>(text.size());
    // Called with no buffer, llama_tokenize returns minus the number of tokens needed, so the
    // negation is the size to allocate.
    const int32_t needed = -llama_tokenize(vocab, text.data(), length, nullptr, 0, true, true);
    // Empty text or a failed count gives no tokens, which generate reports as a context error.
    if (needed <= 0) return {};
    std::vector<llama_token> tokens(static_cast<size_t>(needed));
    const int32_t count = llama_tokenize(vocab, text.data(), length, tokens.data(), needed, true, true);
    tokens.resize(static_cast<size_t>(std::max(count, 0)));
    return tokens;
}

std::string EngineSession::tokenText(llama_token token) const
{
    // A 64-byte buffer holds most pieces; a negative length is minus the size needed, and the
    // piece is rendered once more at that size.
    std::string piece(64, '\0');
    int32_t length = llama_token_to_piece(vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, false);
    if (length < 0) {
        piece.resize(static_cast<size_t>(-length));
        length = llama_token_to_piece(vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, false);
    }
    // A second negative result leaves an empty piece instead of resizing by a negative amount.
    piece.resize(static_cast<size_t>(std::max(length, 0)));
    return piece;
}

Json EngineSession::generate(const GenerateRequest &request)
{
    const int64_t id = request.id;
    if (!context) return failure(id, "not_loaded", "no model is loaded");

    const auto prompt = formatPrompt(request);
    if (!prompt) return failure(id, "template", "the chat template could not be applied");
    const std::vector<llama_token> tokens = tokenize(*prompt);
    const uint32_t contextSize = llama_n_ctx(context.get());
    // The prompt must leave room for generated tokens: with n_ctx 8192, a prompt of 8192 tokens is
    // refused and one of 8191 is accepted. An empty tokenization is refused here too, as needing 0
    // tokens.
    if (tokens.empty() || tokens.size() >= contextSize) {
        return failure(id, "context",
                       "the prompt needs " + std::to_string(tokens.size()) + " tokens; the context holds " +
                           std::to_string(contextSize));
    }

    SamplerPtr grammar;
    if (request.grammar && !request.grammar->empty()) {
        // Drops earlier error text, so the detail quoted for a grammar that does not parse is the
        // parser's own.
        takeLoggedError();
        // "root" is the start rule that a request's GBNF must define.
        grammar.reset(llama_sampler_init_grammar(vocab, request.grammar->c_str(), "root"));
        if (!grammar) return failure(id, "grammar", withDetail("the grammar does not parse", takeLoggedError()));
    }

    const auto start = Clock::now();
    // Without a seed the sampler keeps its current random state, so draws are not repeatable
    // across requests.
    if (request.seed) sampler->reseed(*request.seed);
    sampler->reset(tokens);

    const size_t systemTurn = systemTurnLength(request, tokens);
    const size_t reused = reusablePrefix(tokens, systemTurn);
    // With nothing reusable, the cache is cleared so the prompt is evaluated from position 0.
    if (reused == 0) forgetMemory();
    // Whatever happens below, the memory is trusted again only once the prompt is whole in it.
    rememberedSystemTurn = 0;
    // Two ranges: [reused, systemTurn) completes the system turn, and [max(reused, systemTurn),
    // size) evaluates the rest. E.g. systemTurn 40 in 120 tokens gives 0..40 then 40..120, or only
    // 40..120 when 40 were reused; with no system turn both bounds of the first range are 0 and it
    // is skipped.
    for (const auto &[from, to] : {std::pair{reused, systemTurn}, std::pair{std::max(reused, systemTurn), tokens.size()}}) {
        if (from >= to) continue;
        const int32_t status = evaluate(tokens, from, to);
        // A stop during the prompt ends with zero tokens; the cache may hold part of the prompt,
        // so it is cleared.
        if (status == 2) {
            forgetMemory();
            return Json{{"ev", "done"}, {"id", id}, {"tokens", 0}, {"reason", "stopped"}};
        }
        if (status != 0) {
            forgetMemory();
            return failure(id, "decode", withDetail("llama.cpp failed to evaluate the prompt (status " + std::to_string(status) + ")", takeLoggedError()));
        }
    }
    // Only now, with the whole prompt in the cache, does its system turn become reusable by the
    // next request.
    rememberedSystemTurn = systemTurn;
    const int64_t promptMs = millisecondsSince(start);

    Utf8Stream text;
    int32_t generated = 0;
    // `used` counts filled context positions; when it reaches the context size the loop ends with
    // the reason still "max_tokens".
    size_t used = tokens.size();
    const char *reason = "max_tokens";
    // Empty strings are skipped, so a push that releases no text writes no `piece` event.
    const auto emit = [&](const std::string &piece) {
        if (!piece.empty()) events.write(Json{{"ev", "piece"}, {"id", id}, {"text", piece}});
    };
    while (generated < request.maxTokens) {
        if (stopping()) {
            reason = "stopped";
            break;
        }
        if (used >= contextSize) break;
        // Index -1 takes the logits of the last token evaluated, i.e. the prompt's end or the
        // token decoded last.
        const auto draw = sampler->draw(llama_get_logits_ith(context.get(), -1), grammar.get());
        if (draw.outcome == TokenSampler::Outcome::GrammarExhausted) {
            reason = "grammar";
            break;
        }
        llama_token token = draw.token;
        // An end-of-generation token is neither counted nor emitted; the reason is "grammar" when
        // the grammar chose it.
        if (llama_vocab_is_eog(vocab, token)) {
            reason = draw.outcome == TokenSampler::Outcome::GrammarToken ? "grammar" : "eos";
            break;
        }
        // The grammar advances past the accepted token so that the next draw is constrained from
        // the new state.
        if (grammar) llama_sampler_accept(grammar.get(), token);
        sampler->remember(token);
        ++generated;
        emit(text.push(tokenText(token)));
        // After the last allowed token no decode runs, since its logits would never be used; that
        // token therefore never enters the cache.
        if (generated == request.maxTokens) break;

        const int32_t status = llama_decode(context.get(), llama_batch_get_one(&token, 1));
        ++used;
        // The token enters `remembered` only when the cache accepted it.
        if (status == 0) remembered.push_back(token);
        // Status 2 means llama.cpp aborted, leaving the cache uncertain, so it is cleared. A stop
        // seen after a decode that succeeded keeps the memory, which still matches `remembered`.
        if (status == 2 || (status == 0 && stopping())) {
            if (status != 0) forgetMemory();
            reason = "stopped";
            break;
        }
        if (status != 0) {
            forgetMemory();
            // Text still held back is written before the error, so the pieces already produced
            // reach the UI.
            emit(text.finish());
            return failure(id, "decode", withDetail("llama.cpp failed to evaluate a token (status " + std::to_string(status) + ")", takeLoggedError()));
        }
    }
    emit(text.finish());
    // generate_ms is the total time since the prompt started minus the prompt's own time.
    return Json{{"ev", "done"},
                {"id", id},
                {"tokens", generated},
                {"reason", reason},
                {"prompt_tokens", tokens.size()},
                {"prompt_reused", reused},
                {"prompt_ms", promptMs},
                {"generate_ms", millisecondsSince(start) - promptMs}};
}

void EngineSession::unload()
{
    sampler.reset();
    remembered.clear();
    rememberedSystemTurn = 0;
    // The context is freed before the model it was created from.
    context.reset();
    model.reset();
    vocab = nullptr;
    events.write(Json{{"ev", "unloaded"}});
}

} // namespace corvane::engine
