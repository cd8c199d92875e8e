// engine-bench: measures corvane-engine on one model over its message protocol, and runs other
// commands to measure their peak memory; bench/engine.sh compares the two.
//
//   engine-bench engine --engine BIN --model GGUF --system FILE --user FILE --grammar FILE
//                       [--tokens N] [--runs N] [--threads N]
//   engine-bench rss --out FILE -- COMMAND ARGS...
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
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

// A child process with its stdin and stdout connected to us; its stderr is discarded.
class Child {
public:
    Child(const std::vector<std::string> &command, const std::vector<std::string> &extraEnvironment)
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
        std::vector<std::string> environment;
        for (char **e = environ; *e; ++e) environment.emplace_back(*e);
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char *> argv, envp;
        for (const auto &a : command) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto &e : environment) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            throw std::runtime_error("cannot start " + command[0]);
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

    // Closes the child's input, waits for it and gives its peak resident memory in MB.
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

struct Run {
    double firstPieceMs = 0;
    double tokensPerSecond = 0;
    int tokens = 0;
    int promptTokens = 0;
};

Run generate(Child &engine, int id, const std::string &system, const std::string &user, const Json &grammar, int tokens)
{
    const auto start = Clock::now();
    engine.send({{"cmd", "generate"}, {"id", id}, {"system", system}, {"user", user}, {"grammar", grammar}, {"max_tokens", tokens}});
    Run run;
    for (;;) {
        const Json event = engine.next();
        if (event["ev"] == "piece") {
            if (run.firstPieceMs == 0) run.firstPieceMs = msSince(start);
            continue;
        }
        if (event["ev"] != "done") throw std::runtime_error("generation failed: " + event.dump());
        run.tokens = event["tokens"].get<int>();
        run.promptTokens = event["prompt_tokens"].get<int>();
        // Generation speed after the prompt was evaluated: sampling, grammar and evaluation.
        run.tokensPerSecond = run.tokens / (event["generate_ms"].get<double>() / 1000.0);
        return run;
    }
}

int engineMode(const std::map<std::string, std::string> &options)
{
    const auto option = [&](const char *name, const char *fallback = nullptr) {
        auto it = options.find(name);
        if (it != options.end()) return it->second;
        if (!fallback) throw std::runtime_error(std::string("missing --") + name);
        return std::string(fallback);
    };
    const std::string system = readFile(option("system"));
    const std::string user = readFile(option("user"));
    const std::string grammar = readFile(option("grammar"));
    const int tokens = std::stoi(option("tokens", "200"));
    const int runs = std::stoi(option("runs", "2"));
    std::vector<std::string> environment;
    if (options.count("threads")) environment.push_back("CORVANE_ENGINE_THREADS=" + option("threads"));

    Child engine({option("engine")}, environment);
    if (engine.next()["ev"] != "ready") throw std::runtime_error("the engine did not start");
    engine.send({{"cmd", "load"}, {"path", option("model")}});
    const Json loaded = engine.next();
    if (loaded["ev"] != "loaded") throw std::runtime_error("load failed: " + loaded.dump());

    // A short warm-up brings the mapped model into memory.
    generate(engine, 1, "", "Hello", nullptr, 8);
    Run grammarBest, freeBest;
    for (int i = 0; i < runs; ++i) {
        const Run constrained = generate(engine, 10 + i, system, user, grammar, tokens);
        if (constrained.tokensPerSecond > grammarBest.tokensPerSecond) grammarBest = constrained;
        const Run free = generate(engine, 20 + i, system, user, nullptr, tokens);
        if (free.tokensPerSecond > freeBest.tokensPerSecond) freeBest = free;
    }
    const double peakRss = engine.finish();
    const double cost = 100.0 * (freeBest.tokensPerSecond / grammarBest.tokensPerSecond - 1.0);
    std::printf("engine_load_ms: %.0f ms\n", loaded["load_ms"].get<double>());
    std::printf("engine_prompt_tokens: %d tokens\n", grammarBest.promptTokens);
    std::printf("engine_time_to_first_token_ms: %.0f ms\n", grammarBest.firstPieceMs);
    std::printf("engine_grammar_tokens: %d tokens\n", grammarBest.tokens);
    std::printf("engine_grammar_tokens_per_s: %.2f tokens/s\n", grammarBest.tokensPerSecond);
    std::printf("engine_unconstrained_tokens_per_s: %.2f tokens/s\n", freeBest.tokensPerSecond);
    std::printf("engine_grammar_cost: %.1f %%\n", cost);
    std::printf("engine_peak_rss_mb: %.0f MB\n", peakRss);
    return 0;
}

int rssMode(const std::string &out, std::vector<std::string> command)
{
    std::vector<char *> argv;
    for (auto &a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) throw std::runtime_error("cannot start " + command[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::ofstream(out) << static_cast<double>(usage.ru_maxrss) / 1024.0 << "\n";
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc < 2) throw std::runtime_error("usage: engine-bench engine|rss ...");
        const std::string mode = argv[1];
        std::map<std::string, std::string> options;
        int i = 2;
        for (; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--") break;
            if (!arg.starts_with("--") || i + 1 >= argc) throw std::runtime_error("bad argument " + arg);
            options[arg.substr(2)] = argv[++i];
        }
        if (mode == "engine") return engineMode(options);
        if (mode == "rss" && i < argc) return rssMode(options.at("out"), std::vector<std::string>(argv + i + 1, argv + argc));
        throw std::runtime_error("usage: engine-bench engine|rss ...");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "engine-bench: %s\n", error.what());
        return 1;
    }
}
