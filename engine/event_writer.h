#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>

namespace corvane::engine {

using Json = nlohmann::ordered_json;

// Writes the helper's events to stdout, one JSON object per line. Safe to call from any thread:
// the request reader and the generation worker both write, and each line goes out whole and is
// flushed at once so the UI sees pieces as they are produced.
class EventWriter {
public:
    explicit EventWriter(std::FILE *stream);

    void write(const Json &event);
    // An `error` event; `id` is the request's id, or none when it has none (or could not be read).
    void error(std::optional<int64_t> id, std::string_view kind, std::string_view message);

private:
    std::FILE *stream;
    std::mutex mutex;
};

} // namespace corvane::engine
