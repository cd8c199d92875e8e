/*
 * Builds a small llama-architecture GGUF model from a ModelShape and writes it to disk. writeModel
 * checks the shape, makes the vocabulary, sets the metadata keys and registers every tensor in a
 * data-less ggml context, pairing each with a Fill that says how its values are made. It then
 * writes the header and streams each tensor's values in that same registration order, all drawn
 * from one seeded Random, so the data follows the header's layout and the same shape and seed give
 * the same file. Output goes to PATH.partial and is renamed over PATH only after everything is
 * written.
 */
#include "model_writer.h"

#include "vocabulary.h"

#include <gguf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace corvane::testmodel {

namespace {

// A small, fast generator (splitmix64): the 0.5B shape needs some 600 million values.
class Random {
public:
    // The seed is the whole state: two generators with equal seeds yield identical sequences.
    explicit Random(uint64_t seed) : state(seed) {}
    // Uniform in [-1, 1).
    float next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 24 bits of z, divided by 2^23, lie in [0, 2); subtracting 1 gives [-1, 1), in
        // steps of 2^-23.
        return static_cast<float>(z >> 40) / static_cast<float>(1ull << 23) - 1.0f;
    }

private:
    uint64_t state;
};

// How a tensor's values are made: uniform noise with a given standard deviation, plus an
// optional fixed value in column 0 (the residual stream's first dimension), per row.
struct Fill {
    // The standard deviation of the noise; writeTensor turns it into the half-width of a uniform
    // range.
    float deviation = 0.0f;
    float constant = 0.0f; // for tensors without noise (norm weights)
    // Called with the tensor's absolute row index and overwrites column 0 after the noise is
    // drawn, so column 0 still consumes a random value and the stream stays aligned whether or not
    // this is set.
    std::function<float(int64_t row)> firstColumn;
};

// The tensor pointer belongs to the ggml context in writeModel, so a plan is only usable while
// that context lives.
struct TensorPlan {
    ggml_tensor *tensor;
    Fill fill;
};

struct GgufDeleter {
    void operator()(gguf_context *context) const { gguf_free(context); }
};
struct GgmlDeleter {
    void operator()(ggml_context *context) const { ggml_free(context); }
};
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// A zero size skips fwrite entirely, so an empty padding buffer, whose data() may be null, writes
// nothing.
void writeOrThrow(std::FILE *file, const void *data, size_t size)
{
    if (size != 0 && std::fwrite(data, 1, size, file) != size) throw std::runtime_error("cannot write the model file");
}

// Generates rows in blocks of about 4M floats, so memory stays bounded for the 0.5b shape, then
// encodes and writes each block: with 896 columns a block holds 4681 rows. A row wider than 4M
// still makes a one-row block.
void writeTensor(std::FILE *file, const TensorPlan &plan, Random &random, size_t alignment)
{
    const ggml_tensor *tensor = plan.tensor;
    const int64_t columns = tensor->ne[0];
    const int64_t rows = ggml_nrows(tensor);
    const int64_t rowsPerBlock = std::max<int64_t>(1, (1 << 22) / columns);
    const float scale = plan.fill.deviation * std::sqrt(3.0f); // uniform on [-a, a] has deviation a/sqrt(3)
    std::vector<float> values;
    std::vector<uint8_t> encoded;
    for (int64_t first = 0; first < rows; first += rowsPerBlock) {
        const int64_t count = std::min(rowsPerBlock, rows - first);
        values.resize(static_cast<size_t>(count * columns));
        for (int64_t r = 0; r < count; ++r) {
            float *row = values.data() + r * columns;
            for (int64_t c = 0; c < columns; ++c) row[c] = plan.fill.constant + scale * random.next();
            if (plan.fill.firstColumn) row[0] = plan.fill.firstColumn(first + r);
        }
        // f32 tensors go to disk as generated; the other types are converted first.
        if (tensor->type == GGML_TYPE_F32) {
            writeOrThrow(file, values.data(), values.size() * sizeof(float));
            continue;
        }
        // ggml_row_size gives the encoded bytes per row for the type; q8_0 rows need whole
        // 32-value blocks, which writeModel checks.
        encoded.resize(ggml_row_size(tensor->type, columns) * static_cast<size_t>(count));
        if (tensor->type == GGML_TYPE_F16) {
            ggml_fp32_to_fp16_row(values.data(), reinterpret_cast<ggml_fp16_t *>(encoded.data()), count * columns);
        } else {
            // Quantises the count rows of this block from its start, with no importance weights.
            ggml_quantize_chunk(tensor->type, values.data(), encoded.data(), 0, count, columns, nullptr);
        }
        writeOrThrow(file, encoded.data(), encoded.size());
    }
    // Pads the tensor to the file's alignment: 1000 bytes at alignment 32 leave 8, so 24 zeros
    // follow. The outer modulo gives 0 when the size is already aligned.
    const size_t padding = (alignment - ggml_nbytes(tensor) % alignment) % alignment;
    const std::vector<uint8_t> zeros(padding, 0);
    writeOrThrow(file, zeros.data(), zeros.size());
}

uint32_t fileType(ggml_type type)
{
    switch (type) {
    case GGML_TYPE_F16: return 1;  // mostly f16
    case GGML_TYPE_Q8_0: return 7; // mostly q8_0
    default: return 0;             // all f32
    }
}

} // namespace

// The header is fully described before any data is written, since gguf computes tensor offsets
// from the registered tensors.
void writeModel(const ModelShape &shape, const std::string &path)
{
    // Heads must split the embedding and key/value heads must split the heads; otherwise the
    // divisions below would leave a remainder.
    if (shape.embedding % shape.heads != 0 || shape.heads % shape.kvHeads != 0) {
        throw std::runtime_error("the embedding must split evenly into heads, and heads into key/value heads");
    }
    if (shape.weightType == GGML_TYPE_Q8_0 && (shape.embedding % 32 != 0 || shape.feedForward % 32 != 0)) {
        throw std::runtime_error("q8_0 needs the embedding and feed-forward sizes to be multiples of 32");
    }
    const Vocabulary vocabulary = makeVocabulary(shape.vocabularySize, shape.steer);
    // For the 0.5b shape: 896 / 14 = 64 per head, so keys and values are 64 × 2 = 128 wide.
    const uint32_t headSize = shape.embedding / shape.heads;
    const uint32_t kvSize = headSize * shape.kvHeads;

    std::unique_ptr<gguf_context, GgufDeleter> gguf(gguf_init_empty());
    gguf_context *g = gguf.get();
    gguf_set_val_str(g, "general.architecture", "llama");
    gguf_set_val_str(g, "general.name", "corvane test model");
    gguf_set_val_u32(g, "general.file_type", fileType(shape.weightType));
    gguf_set_val_u32(g, "llama.context_length", shape.contextLength);
    gguf_set_val_u32(g, "llama.embedding_length", shape.embedding);
    gguf_set_val_u32(g, "llama.block_count", shape.layers);
    gguf_set_val_u32(g, "llama.feed_forward_length", shape.feedForward);
    gguf_set_val_u32(g, "llama.attention.head_count", shape.heads);
    gguf_set_val_u32(g, "llama.attention.head_count_kv", shape.kvHeads);
    gguf_set_val_u32(g, "llama.rope.dimension_count", headSize);
    gguf_set_val_f32(g, "llama.rope.freq_base", 10000.0f);
    gguf_set_val_f32(g, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    gguf_set_val_u32(g, "llama.vocab_size", shape.vocabularySize);

    // These pointers point into vocabulary's strings, which outlive the gguf_set_arr_str call that
    // reads them.
    std::vector<const char *> tokens;
    for (const std::string &token : vocabulary.tokens) tokens.push_back(token.c_str());
    gguf_set_val_str(g, "tokenizer.ggml.model", "gpt2");
    gguf_set_val_str(g, "tokenizer.ggml.pre", "default");
    gguf_set_arr_str(g, "tokenizer.ggml.tokens", tokens.data(), tokens.size());
    gguf_set_arr_data(g, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, vocabulary.types.data(), vocabulary.types.size());
    // An empty merges list: tokens are never merged, so text splits into the byte tokens.
    gguf_set_arr_str(g, "tokenizer.ggml.merges", nullptr, 0);
    // Beginning and padding share the end-of-text token, while the end token is the ChatML end;
    // with add_bos false no beginning token is put in front of prompts.
    gguf_set_val_u32(g, "tokenizer.ggml.bos_token_id", vocabulary.endOfText);
    gguf_set_val_u32(g, "tokenizer.ggml.eos_token_id", vocabulary.imEnd);
    gguf_set_val_u32(g, "tokenizer.ggml.padding_token_id", vocabulary.endOfText);
    gguf_set_val_bool(g, "tokenizer.ggml.add_bos_token", false);
    if (shape.chatTemplate) gguf_set_val_str(g, "tokenizer.chat_template", shape.chatTemplate->c_str());

    // Token embeddings, output norm and output, plus nine tensors per layer. The context is
    // created with no_alloc, so it only needs room for the tensor headers plus some slack.
    const size_t tensorCount = 3 + 9 * static_cast<size_t>(shape.layers);
    ggml_init_params params{tensorCount * ggml_tensor_overhead() + 1024, nullptr, true};
    std::unique_ptr<ggml_context, GgmlDeleter> tensors(ggml_init(params));
    std::vector<TensorPlan> plans;
    // rows of 0 makes a one-dimensional f32 tensor (the norm weights) whatever type is passed. The
    // order of add calls is both the header order and the order writeTensor writes in.
    const auto add = [&](const std::string &name, ggml_type type, int64_t columns, int64_t rows, Fill fill) {
        ggml_tensor *tensor = rows == 0 ? ggml_new_tensor_1d(tensors.get(), GGML_TYPE_F32, columns)
                                        : ggml_new_tensor_2d(tensors.get(), type, columns, rows);
        ggml_set_name(tensor, name.c_str());
        gguf_add_tensor(g, tensor);
        plans.push_back({tensor, std::move(fill)});
    };

    // Embeddings are small noise plus 1 in the first dimension, which therefore dominates the
    // residual stream after normalisation; layer weights are scaled to add little to it. The
    // output layer's first column then decides, token by token, which ones are favoured.
    const float embeddingNoise = 0.02f;
    // For n = 64: rms = sqrt((1 + 63 × 0.0004) / 64) ≈ 0.1266. After normalisation the first
    // dimension is about 1 / rms ≈ 7.9 and each other one about 0.02 / rms ≈ 0.158.
    const auto n = static_cast<float>(shape.embedding);
    const float rms = std::sqrt((1.0f + (n - 1.0f) * embeddingNoise * embeddingNoise) / n);
    const float otherDimension = embeddingNoise / rms;
    // With n = 64, 1.5 / (sqrt(63) × 0.158) ≈ 1.2. Summed over the 63 other dimensions this gives
    // logits a spread of about 1.5.
    const float outputNoise = 1.5f / (std::sqrt(n - 1.0f) * otherDimension); // logits spread by about 1.5
    // A first-column weight of ±8·rms times the normalised first dimension of about 1/rms adds ±8
    // to a token's logit. This ignores what the layers add, which layerFill keeps small.
    const float bias = 8.0f * rms;                                             // ±8 on the logits
    // The deviation shrinks with the input width, so each layer adds little to the residual
    // stream.
    const auto layerFill = [](int64_t inputs) { return Fill{0.02f / std::sqrt(static_cast<float>(inputs)), 0.0f, {}}; };
    const Fill ones{0.0f, 1.0f, {}};

    // Every token's embedding has 1 in column 0, which is the dimension the output layer's first
    // column reads.
    add("token_embd.weight", shape.weightType, shape.embedding, shape.vocabularySize, Fill{embeddingNoise, 0.0f, [](int64_t) { return 1.0f; }});
    for (uint32_t layer = 0; layer < shape.layers; ++layer) {
        const std::string prefix = "blk." + std::to_string(layer) + ".";
        add(prefix + "attn_norm.weight", GGML_TYPE_F32, shape.embedding, 0, ones);
        add(prefix + "attn_q.weight", shape.weightType, shape.embedding, shape.embedding, layerFill(shape.embedding));
        add(prefix + "attn_k.weight", shape.weightType, shape.embedding, kvSize, layerFill(shape.embedding));
        add(prefix + "attn_v.weight", shape.weightType, shape.embedding, kvSize, layerFill(shape.embedding));
        add(prefix + "attn_output.weight", shape.weightType, shape.embedding, shape.embedding, layerFill(shape.embedding));
        add(prefix + "ffn_norm.weight", GGML_TYPE_F32, shape.embedding, 0, ones);
        add(prefix + "ffn_gate.weight", shape.weightType, shape.embedding, shape.feedForward, layerFill(shape.embedding));
        add(prefix + "ffn_up.weight", shape.weightType, shape.embedding, shape.feedForward, layerFill(shape.embedding));
        add(prefix + "ffn_down.weight", shape.weightType, shape.feedForward, shape.embedding, layerFill(shape.feedForward));
    }
    add("output_norm.weight", GGML_TYPE_F32, shape.embedding, 0, ones);
    Fill output{outputNoise, 0.0f, {}};
    // The following assignments replace one another: steering wins over peaked, and peaked over
    // the ASCII bias. So peaked still applies even with --no-ascii-bias.
    if (shape.printableBias) {
        output.firstColumn = [&vocabulary, bias](int64_t row) { return vocabulary.printable[static_cast<size_t>(row)] ? bias : -bias; };
    }
    if (shape.peaked) {
        output.firstColumn = [&vocabulary, bias](int64_t row) {
            // This compares row indices with characters: row 32 and rows 97–122 get +16.
            const bool word = row == ' ' || (row >= 'a' && row <= 'z'); // the first 256 tokens are the bytes
            if (word) return 2.0f * bias;
            return vocabulary.printable[static_cast<size_t>(row)] ? bias : -bias;
        };
    }
    if (vocabulary.steer >= 0) {
        // +24 for the steering token and +16 for the end token put both far beyond the +8 of
        // printable tokens: once a grammar refuses the steering text again, the reply ends.
        output.firstColumn = [&vocabulary, bias](int64_t row) {
            // +24 with the n = 64 numbers above; the end token gets +16.
            if (row == vocabulary.steer) return 3.0f * bias;
            if (row == static_cast<int64_t>(vocabulary.imEnd)) return 2.0f * bias;
            return vocabulary.printable[static_cast<size_t>(row)] ? bias : -bias;
        };
    }
    // The lambdas hold vocabulary by reference, so they stay valid because all tensor data is
    // written before writeModel returns.
    add("output.weight", shape.weightType, shape.embedding, shape.vocabularySize, output);

    const std::string partial = path + ".partial";
    {
        // The inner scope closes the file before the rename below.
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(partial.c_str(), "wb"));
        if (!file) throw std::runtime_error("cannot create " + partial);
        std::vector<uint8_t> meta(gguf_get_meta_size(g));
        gguf_get_meta_data(g, meta.data());
        writeOrThrow(file.get(), meta.data(), meta.size());
        // One generator runs across every tensor in plan order, so adding, removing or reordering
        // a tensor changes the values of all tensors after it.
        Random random(shape.seed);
        for (const TensorPlan &plan : plans) writeTensor(file.get(), plan, random, gguf_get_alignment(g));
        if (std::fflush(file.get()) != 0) throw std::runtime_error("cannot write " + partial);
    }
    // The model only appears under its final name once it is complete; a failure leaves at most
    // the .partial file.
    if (std::rename(partial.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + partial + " to " + path);
}

} // namespace corvane::testmodel
