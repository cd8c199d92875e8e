/*
 * Reads JSON requests line by line on the calling thread, checks their fields and posts load,
 * generate and unload to a single TaskQueue worker, so every EngineSession call runs on that
 * worker. A stop only sets a flag that the running generation polls. `busy` lets one generation be
 * accepted at a time, and `runningId` ties a stop to that generation. When input ends, `closing`
 * is set, which ends a running load through its progress callback and a generation through
 * stopping().
 */
#include "engine/request_loop.h"

#include "engine/engine_session.h"
#include "engine/task_queue.h"

#include <atomic>
#include <optional>
#include <string>

namespace corvane::engine {

namespace {

using Request = nlohmann::json;

constexpr uint32_t defaultContextSize = 8192;
constexpr int32_t defaultMaxTokens = 700;

struct ProtocolError {
    std::string message;
};

// A missing key throws ProtocolError, which the loop reports as a `protocol` error with the
// request's id when it has one.
const Request &required(const Request &request, const char *key)
{
    const auto it = request.find(key);
    if (it == request.end()) throw ProtocolError{std::string("missing \"") + key + "\""};
    return *it;
}

std::string requiredString(const Request &request, const char *key)
{
    const Request &value = required(request, key);
    if (!value.is_string()) throw ProtocolError{std::string("\"") + key + "\" must be a string"};
    return value.get<std::string>();
}

int64_t requiredInteger(const Request &request, const char *key)
{
    const Request &value = required(request, key);
    if (!value.is_number_integer()) throw ProtocolError{std::string("\"") + key + "\" must be an integer"};
    return value.get<int64_t>();
}

// Absent or null gives the fallback. Only integers from 1 to INT32_MAX pass, so 0, -5, 2.5 or
// 3000000000 are errors and the cast to int32_t or uint32_t stays in range.
template <typename T>
T optionalPositive(const Request &request, const char *key, T fallback)
{
    const auto it = request.find(key);
    if (it == request.end() || it->is_null()) return fallback;
    if (!it->is_number_integer() || it->get<int64_t>() < 1 || it->get<int64_t>() > INT32_MAX) {
        throw ProtocolError{std::string("\"") + key + "\" must be a positive integer"};
    }
    return static_cast<T>(it->get<int64_t>());
}

std::optional<uint64_t> optionalSeed(const Request &request)
{
    const auto it = request.find("seed");
    if (it == request.end() || it->is_null()) return std::nullopt;
    // The JSON parser stores non-negative integer literals as unsigned, so negative and fractional
    // seeds are refused here.
    if (!it->is_number_unsigned()) throw ProtocolError{"\"seed\" must be a non-negative integer"};
    return it->get<uint64_t>();
}

// Used only for error events, so that even a malformed request's error carries its id; an id that
// is not an integer gives null.
std::optional<int64_t> idOf(const Request &request)
{
    const auto it = request.find("id");
    if (it == request.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

} // namespace

void serveRequests(std::istream &input, EventWriter &events)
{
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> closing{false};
    // Set by this thread when it accepts a generation, cleared by the worker just before it
    // writes that generation's final event, so the UI's next request never meets `busy`.
    std::atomic<bool> busy{false};
    std::atomic<int64_t> runningId{0};

    EngineSession session(events, stopRequested, closing);
    TaskQueue worker; // declared after the session: its thread ends before the session goes

    std::string line;
    while (std::getline(input, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // Parsing without exceptions marks bad JSON as discarded, which the next check reports.
        const Request request = Request::parse(line, nullptr, false);
        if (request.is_discarded() || !request.is_object()) {
            events.error(std::nullopt, "protocol", "a request must be one JSON object per line");
            continue;
        }
        const std::optional<int64_t> id = idOf(request);
        try {
            const std::string command = requiredString(request, "cmd");
            if (command == "load") {
                // The request is captured by value because the worker runs it after this line has
                // been replaced.
                LoadRequest load{requiredString(request, "path"), optionalPositive(request, "n_ctx", defaultContextSize)};
                worker.post([&session, load] { session.load(load); });
            } else if (command == "generate") {
                GenerateRequest generate;
                generate.id = requiredInteger(request, "id");
                generate.system = requiredString(request, "system");
                generate.user = requiredString(request, "user");
                // "grammar" must be present, but null stands for free text.
                const Request &grammar = required(request, "grammar");
                if (grammar.is_string()) {
                    generate.grammar = grammar.get<std::string>();
                } else if (!grammar.is_null()) {
                    throw ProtocolError{"\"grammar\" must be a string or null"};
                }
                generate.maxTokens = optionalPositive(request, "max_tokens", defaultMaxTokens);
                generate.seed = optionalSeed(request);
                // exchange sets `busy` and reports whether it was set already, so a second
                // generation is refused, not queued. The stop flag is reset only after acceptance,
                // so a refused request cannot cancel a pending stop.
                if (busy.exchange(true)) {
                    events.error(generate.id, "busy", "a generation is already running");
                    continue;
                }
                stopRequested = false;
                runningId = generate.id;
                worker.post([&session, &events, &busy, generate] {
                    const Json final = session.generate(generate);
                    // `busy` is cleared before the final event is written, so a request the UI
                    // sends after seeing it is accepted.
                    busy = false;
                    events.write(final);
                });
            } else if (command == "stop") {
                // A stop whose id is not the running generation's is ignored without any event.
                if (busy && runningId == requiredInteger(request, "id")) stopRequested = true;
            } else if (command == "unload") {
                // The stop flag ends a running generation, the unload is queued behind it and no
                // further request is read; `closing` is not set on this path.
                stopRequested = true;
                worker.post([&session] { session.unload(); });
                return;
            } else {
                throw ProtocolError{"unknown command \"" + command + "\""};
            }
        } catch (const ProtocolError &error) {
            events.error(id, "protocol", error.message);
        }
    }
    closing = true;
    worker.discardPending();
}

} // namespace corvane::engine
