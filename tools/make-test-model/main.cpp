// make-test-model: writes small llama-architecture GGUF models with random weights, a byte-level
// vocabulary and (optionally) a ChatML chat template, for tests and benchmarks of the engine.
#include "model_writer.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using corvane::testmodel::ModelShape;

// The doubled backslashes leave \n escapes in the template text itself, which the template's own
// string literals turn into newlines. main stores this text when --chat-template is chatml, which
// is also the default.
constexpr std::string_view chatmlTemplate =
    "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>' + '\\n'}}"
    "{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}";

// Printed unchanged on --help or -h. The tiny figures it lists are ModelShape's defaults, because
// preset returns an untouched ModelShape for that name.
constexpr std::string_view usage = R"(usage: make-test-model --out FILE [options]

Writes a llama-architecture GGUF model with seeded random weights, a byte-level "gpt2"
vocabulary (bytes, then printable ASCII strings, then the ChatML control tokens) and no merges.

  --out FILE             where to write the model (required; written through FILE.partial)
  --size NAME            shape preset: tiny (2 layers x 64, 259 tokens; the default),
                         small (4 x 256, 32000 tokens), 0.5b (24 x 896, 151936 tokens,
                         14 heads, 2 key/value heads, feed-forward 4864)
  --layers N, --embd N, --heads N, --kv-heads N, --ff N, --vocab N
                         override one dimension of the preset
  --ctx N                the context length the model declares (default 8192)
  --type T               weight type: f32 (default), f16 or q8_0; norm weights stay f32
  --seed N               seed for the weights (default 1)
  --no-ascii-bias        plain random output weights (by default printable ASCII tokens are
                         strongly favoured, so output looks like text and rarely ends by itself)
  --peaked               favour the one-byte tokens of lower-case letters and the space far
                         above the other printable ones: a few likely tokens per step, like
                         a trained model's, which a grammar inside a JSON string allows
  --chat-template T      chatml (default), none (no template in the file), or literal
                         template text (llama.cpp recognises templates by their patterns)
  --steer TEXT           add TEXT as one token that the model picks far above all others,
                         with the end token next: under a grammar that accepts TEXT the reply
                         is TEXT (the vocabulary grows by one token if needed)
  --help                 this text
)";

// Sets the six size fields for small and 0.5b. Context length, weight type and seed keep
// ModelShape's defaults here, and main fills them in later.
ModelShape preset(std::string_view name)
{
    ModelShape shape;
    if (name == "tiny") return shape;
    if (name == "small") {
        shape.vocabularySize = 32000;
        shape.embedding = 256;
        shape.layers = 4;
        shape.heads = 4;
        shape.kvHeads = 4;
        shape.feedForward = 704;
        return shape;
    }
    if (name == "0.5b") {
        shape.vocabularySize = 151936;
        shape.embedding = 896;
        shape.layers = 24;
        shape.heads = 14;
        shape.kvHeads = 2;
        shape.feedForward = 4864;
        return shape;
    }
    // Thrown as invalid_argument, which main catches, reports and turns into exit status 1.
    throw std::invalid_argument("unknown --size " + std::string(name));
}

// Accepts only a whole decimal string with a non-zero value: "12x" stops strtoull at 'x', so *end
// is not '\0' and the call throws, and "0" throws because of the zero check.
uint64_t number(std::string_view option, const char *text)
{
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value == 0) {
        throw std::invalid_argument(std::string(option) + " needs a positive number, not \"" + text + "\"");
    }
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        std::string out;
        std::string size = "tiny";
        std::map<std::string, uint64_t, std::less<>> dimensions;
        std::string type = "f32";
        uint64_t seed = 1;
        bool bias = true;
        bool peaked = false;
        std::string chatTemplate = "chatml";
        std::string steer;
        // Flags without a value are handled first. Every other option takes the next argument, so
        // an unknown option in last place is reported as needing a value rather than as unknown.
        for (int i = 1; i < argc; ++i) {
            const std::string_view option = argv[i];
            if (option == "--help" || option == "-h") {
                std::fputs(usage.data(), stdout);
                return 0;
            }
            if (option == "--no-ascii-bias") {
                bias = false;
                continue;
            }
            if (option == "--peaked") {
                peaked = true;
                continue;
            }
            // The check comes before ++i, so argv is never read past argc.
            if (i + 1 >= argc) throw std::invalid_argument(std::string(option) + " needs a value");
            const char *value = argv[++i];
            if (option == "--out") out = value;
            else if (option == "--size") size = value;
            else if (option == "--type") type = value;
            else if (option == "--seed") seed = number(option, value);
            else if (option == "--chat-template") chatTemplate = value;
            else if (option == "--steer") steer = value;
            else if (option == "--layers" || option == "--embd" || option == "--heads" || option == "--kv-heads" ||
                     option == "--ff" || option == "--vocab" || option == "--ctx") dimensions[std::string(option)] = number(option, value);
            else throw std::invalid_argument("unknown option " + std::string(option));
        }
        if (out.empty()) throw std::invalid_argument("--out is required");

        // The preset is applied after all arguments are read, so dimension overrides win wherever
        // --size stands on the command line.
        ModelShape shape = preset(size);
        const auto take = [&](const char *option, uint32_t &field) {
            if (auto it = dimensions.find(option); it != dimensions.end()) field = static_cast<uint32_t>(it->second);
        };
        take("--layers", shape.layers);
        take("--embd", shape.embedding);
        take("--heads", shape.heads);
        take("--kv-heads", shape.kvHeads);
        take("--ff", shape.feedForward);
        // The steering token needs one more slot: tiny's default vocabulary grows to one more
        // token than before, but an explicit --vocab is taken as given.
        if (!steer.empty() && !dimensions.contains("--vocab")) ++shape.vocabularySize;
        take("--vocab", shape.vocabularySize);
        take("--ctx", shape.contextLength);
        if (type == "f32") shape.weightType = GGML_TYPE_F32;
        else if (type == "f16") shape.weightType = GGML_TYPE_F16;
        else if (type == "q8_0") shape.weightType = GGML_TYPE_Q8_0;
        else throw std::invalid_argument("unknown --type " + type);
        shape.seed = seed;
        shape.printableBias = bias;
        shape.peaked = peaked;
        shape.steer = steer;
        // With none, shape.chatTemplate is left as it was, and writeModel writes a template key
        // only when it holds a value. Any other text is stored as the template itself.
        if (chatTemplate == "chatml") shape.chatTemplate = std::string(chatmlTemplate);
        else if (chatTemplate != "none") shape.chatTemplate = chatTemplate;

        corvane::testmodel::writeModel(shape, out);
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make-test-model: %s\n", error.what());
        return 1;
    }
}
