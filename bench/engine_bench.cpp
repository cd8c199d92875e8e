// engine-bench: corvane-engine against llama.cpp's own llama-completion on one model, with and
// without a grammar, their runs interleaved (ours, theirs, ours, theirs, ...) so that a change
// in the machine's load falls on both; medians of every figure. bench/engine.sh runs it once per
// model.
//
//   engine-bench --label NAME --engine BIN --model GGUF --system FILE --user FILE --grammar FILE
//                --prompt FILE --work DIR [--tokens N] [--runs N] [--threads N]
//                [--completion-env NAME=VALUE] -- LLAMA-COMPLETION COMMAND...
//
// FILE of --prompt is the text llama-completion gets: the template applied to the same system
// and user text. The command after "--" is llama-completion with everything but the model,
// prompt, sampling settings, grammar and token count, which are added here.
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

extern char **environ;

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (std::string &s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

std::vector<std::string> environmentWith(const std::vector<std::string> &extra)
{
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// The helper as a child process with its stdin and stdout connected to us; stderr discarded.
class Helper {
public:
    Helper(const std::string &binary, const std::vector<std::string> &extraEnvironment)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::vector<std::string> argv{binary};
        std::vector<std::string> envp = environmentWith(extraEnvironment);
        if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, pointers(argv).data(), pointers(envp).data()) != 0) {
            throw std::runtime_error("cannot start " + binary);
        }
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        input = fdopen(toChild[1], "w");
        output = fdopen(fromChild[0], "r");
    }

    void send(const Json &request)
    {
        const std::string line = request.dump() + "\n";
        std::fwrite(line.data(), 1, line.size(), input);
        std::fflush(input);
    }

    Json next()
    {
        std::string line;
        for (int c; (c = std::fgetc(output)) != EOF && c != '\n';) line += static_cast<char>(c);
        if (line.empty()) throw std::runtime_error("the engine ended unexpectedly");
        return Json::parse(line);
    }

    // Closes the helper's input, waits for it and gives its peak resident memory in MB.
    double finish()
    {
        std::fclose(input);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        std::fclose(output);
        return static_cast<double>(usage.ru_maxrss) / 1024.0;
    }

private:
    pid_t pid = 0;
    std::FILE *input = nullptr;
    std::FILE *output = nullptr;
};

// One generation's figures. Tokens per second are timed the same way for both programs, by
// this process watching their output: from the first streamed token to the last, so they
// count what follows the prompt's evaluation (sampling, grammar, evaluating each new token,
// writing it out) and nothing before or after.
struct Run {
    double tokensPerSecond = 0;
    int tokens = 0;
    int promptTokens = 0;
    double firstTokenMs = 0; // request to first piece (ours) or prompt evaluation (theirs)
    double peakRssMb = 0;
    double loadMs = 0;
};

double rate(int tokens, Clock::time_point first, Clock::time_point last)
{
    const double seconds = std::chrono::duration<double>(last - first).count();
    return tokens > 1 && seconds > 0 ? (tokens - 1) / seconds : 0.0;
}

Run engineRun(Helper &engine, int id, const std::string &system, const std::string &user, const Json &grammar, int tokens)
{
    const auto start = Clock::now();
    engine.send({{"cmd", "generate"}, {"id", id}, {"system", system}, {"user", user}, {"grammar", grammar}, {"max_tokens", tokens}});
    Run run;
    std::optional<Clock::time_point> first;
    Clock::time_point last;
    for (;;) {
        const Json event = engine.next();
        if (event["ev"] == "piece") {
            last = Clock::now();
            if (!first) {
                first = last;
                run.firstTokenMs = msSince(start);
            }
            continue;
        }
        if (event["ev"] != "done") throw std::runtime_error("generation failed: " + event.dump());
        run.tokens = event["tokens"].get<int>();
        run.promptTokens = event["prompt_tokens"].get<int>();
        if (first) run.tokensPerSecond = rate(run.tokens, *first, last);
        return run;
    }
}

// One llama-completion process, its output read as it streams. Gives none when its closing
// figures are missing from its log: its log is written by a thread of its own, which now and
// then has not written them when the process exits.
std::optional<Run> completionRunOnce(std::vector<std::string> command, const std::vector<std::string> &environment,
                                     const std::string &log)
{
    std::vector<std::string> envp = environmentWith(environment);
    int fromChild[2];
    if (pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    if (posix_spawn(&pid, command[0].c_str(), &actions, nullptr, pointers(command).data(), pointers(envp).data()) != 0) {
        throw std::runtime_error("cannot start " + command[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fromChild[1]);
    std::optional<Clock::time_point> first;
    Clock::time_point last;
    int chunks = 0;
    char buffer[4096];
    for (ssize_t n; (n = read(fromChild[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        last = Clock::now();
        if (!first) first = last;
        ++chunks;
    }
    close(fromChild[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("llama-completion failed; see " + log);

    const std::string text = readFile(log);
    if (text.find("common_perf_print: unaccounted time") == std::string::npos) return std::nullopt;
    const auto figure = [&](const std::string &name, bool withCount) -> std::pair<double, int> {
        const std::regex pattern("common_perf_print: *" + name + " *= *([0-9.]+) ms" +
                                 (withCount ? std::string(" */ *([0-9]+) ") : std::string()));
        std::smatch match;
        if (!std::regex_search(text, match, pattern)) throw std::runtime_error("no \"" + name + "\" figure in " + log);
        return {std::stod(match[1]), withCount ? std::stoi(match[2]) : 0};
    };
    const int evalRuns = figure("eval time", true).second;
    const auto [promptMs, promptTokens] = figure("prompt eval time", true);
    // Writing the prompt cache and reading it both leave the prompt's last token to the
    // evaluations that otherwise belong to generated tokens.
    const int replayed = text.find("replayed last token from session") != std::string::npos ||
                                 text.find("saved session before last token") != std::string::npos
                             ? 1
                             : 0;
    Run run;
    // The first token is drawn from the prompt's logits; every later one was evaluated first.
    run.tokens = evalRuns - replayed + 1;
    if (chunks < run.tokens / 2) throw std::runtime_error("llama-completion's output came in too few pieces to time it");
    if (first) run.tokensPerSecond = rate(run.tokens, *first, last);
    run.promptTokens = promptTokens + replayed;
    run.firstTokenMs = promptMs;
    run.loadMs = figure("load time", false).first;
    run.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

Run completionRun(const std::vector<std::string> &command, const std::vector<std::string> &environment, const std::string &log)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (auto run = completionRunOnce(command, environment, log)) return *run;
    }
    throw std::runtime_error("llama-completion did not print its figures in four runs; see " + log);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

struct Series {
    std::vector<Run> runs;
    double rate() const
    {
        std::vector<double> rates;
        for (const Run &r : runs) rates.push_back(r.tokensPerSecond);
        return median(rates);
    }
    // Every run's token count, e.g. "64 64 64".
    std::string tokenCounts() const
    {
        std::string counts;
        for (const Run &r : runs) counts += (counts.empty() ? "" : " ") + std::to_string(r.tokens);
        return counts;
    }
};

int compare(const std::map<std::string, std::string> &options, const std::vector<std::string> &completionCommand)
{
    const auto option = [&](const char *name, const char *fallback = nullptr) {
        auto it = options.find(name);
        if (it != options.end()) return it->second;
        if (!fallback) throw std::runtime_error(std::string("missing --") + name);
        return std::string(fallback);
    };
    const std::string label = option("label");
    const std::string model = option("model");
    const std::string system = readFile(option("system"));
    const std::string user = readFile(option("user"));
    const std::string grammarFile = option("grammar");
    const std::string grammar = readFile(grammarFile);
    const std::string work = option("work");
    const std::string tokens = option("tokens", "64");
    const std::string threads = option("threads", "2");
    const int runs = std::max(3, std::stoi(option("runs", "3")));
    std::vector<std::string> completionEnvironment;
    if (options.count("completion-env")) completionEnvironment.push_back(option("completion-env"));

    // The same settings on both sides: the engine's fixed ones.
    std::vector<std::string> completion = completionCommand;
    const std::string cache = work + "/" + label + ".prompt-cache";
    std::remove(cache.c_str());
    completion.insert(completion.end(),
                      {"-m", model, "-f", option("prompt"), "-n", tokens, "-t", threads, "-tb", threads, "-c", "8192",
                       "--temp", "0.35", "--top-k", "0", "--top-p", "0.95", "--min-p", "0.05", "--repeat-penalty", "1.05",
                       "--repeat-last-n", "64", "-no-cnv", "--no-display-prompt", "--prompt-cache", cache});
    std::vector<std::string> constrained = completion;
    constrained.insert(constrained.end(), {"--grammar-file", grammarFile});
    // The first run writes the prompt cache; every measured run then reads it alike.
    std::vector<std::string> priming = completion;
    priming.insert(priming.end(), {"-n", "1"});

    Helper engine(option("engine"), {"CORVANE_ENGINE_THREADS=" + threads});
    if (engine.next()["ev"] != "ready") throw std::runtime_error("the engine did not start");
    engine.send({{"cmd", "load"}, {"path", model}});
    const Json loaded = engine.next();
    if (loaded["ev"] != "loaded") throw std::runtime_error("load failed: " + loaded.dump());
    // One token each first: the whole prompt's evaluation on both sides, which brings the mapped
    // model into memory, leaves the system turn in our helper's memory and writes
    // llama-completion's prompt cache.
    const Run oursCold = engineRun(engine, 1, system, user, nullptr, 1);
    const std::string log = work + "/" + label + ".completion.log";
    const Run theirsCold = completionRun(priming, completionEnvironment, log);

    Series oursGrammar, oursFree, theirsGrammar, theirsFree;
    for (int i = 0; i < runs; ++i) {
        oursGrammar.runs.push_back(engineRun(engine, 10 + i, system, user, grammar, std::stoi(tokens)));
        theirsGrammar.runs.push_back(completionRun(constrained, completionEnvironment, log));
        oursFree.runs.push_back(engineRun(engine, 20 + i, system, user, nullptr, std::stoi(tokens)));
        theirsFree.runs.push_back(completionRun(completion, completionEnvironment, log));
    }
    const double enginePeakRss = engine.finish();
    double completionPeakRss = 0;
    for (const Series *series : {&theirsGrammar, &theirsFree}) {
        for (const Run &r : series->runs) completionPeakRss = std::max(completionPeakRss, r.peakRssMb);
    }

    const char *l = label.c_str();
    std::printf("%s_runs: %d runs each, interleaved\n", l, runs);
    std::printf("%s_engine_load_ms: %.0f ms\n", l, loaded["load_ms"].get<double>());
    std::printf("%s_llama_completion_load_ms: %.0f ms\n", l, theirsCold.loadMs);
    std::printf("%s_engine_prompt_tokens: %d tokens\n", l, oursCold.promptTokens);
    std::printf("%s_llama_completion_prompt_tokens: %d tokens\n", l, theirsCold.promptTokens);
    std::printf("%s_engine_time_to_first_token_ms: %.0f ms\n", l, oursCold.firstTokenMs);
    std::printf("%s_llama_completion_prompt_eval_ms: %.0f ms\n", l, theirsCold.firstTokenMs);
    std::printf("%s_engine_grammar_tokens_per_s: %.2f tokens/s\n", l, oursGrammar.rate());
    std::printf("%s_llama_completion_grammar_tokens_per_s: %.2f tokens/s\n", l, theirsGrammar.rate());
    std::printf("%s_engine_free_tokens_per_s: %.2f tokens/s\n", l, oursFree.rate());
    std::printf("%s_llama_completion_free_tokens_per_s: %.2f tokens/s\n", l, theirsFree.rate());
    std::printf("%s_engine_grammar_cost: %.1f %%\n", l, 100.0 * (oursFree.rate() / oursGrammar.rate() - 1.0));
    std::printf("%s_llama_completion_grammar_cost: %.1f %%\n", l, 100.0 * (theirsFree.rate() / theirsGrammar.rate() - 1.0));
    std::printf("%s_engine_peak_rss_mb: %.0f MB\n", l, enginePeakRss);
    std::printf("%s_llama_completion_peak_rss_mb: %.0f MB\n", l, completionPeakRss);
    bool same = true;
    for (const auto &[name, ours, theirs] : {std::tuple{"grammar", &oursGrammar, &theirsGrammar}, std::tuple{"free", &oursFree, &theirsFree}}) {
        std::printf("%s_%s_tokens: engine %s, llama_completion %s\n", l, name, ours->tokenCounts().c_str(), theirs->tokenCounts().c_str());
        for (size_t i = 0; i < ours->runs.size(); ++i) same = same && ours->runs[i].tokens == theirs->runs[i].tokens;
    }
    std::printf("%s_same_token_counts: %s\n", l, same ? "yes" : "NO");
    std::printf("engine_vs_llama_completion_grammar_ratio=%.2f model=%s\n", oursGrammar.rate() / theirsGrammar.rate(), l);
    std::printf("engine_vs_llama_completion_free_ratio=%.2f model=%s\n", oursFree.rate() / theirsFree.rate(), l);
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        std::map<std::string, std::string> options;
        int i = 1;
        for (; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--") break;
            if (!arg.starts_with("--") || i + 1 >= argc) throw std::runtime_error("bad argument " + arg);
            options[arg.substr(2)] = argv[++i];
        }
        if (i + 1 >= argc) throw std::runtime_error("usage: engine-bench --label NAME ... -- LLAMA-COMPLETION COMMAND...");
        return compare(options, std::vector<std::string>(argv + i + 1, argv + argc));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "engine-bench: %s\n", error.what());
        return 1;
    }
}
