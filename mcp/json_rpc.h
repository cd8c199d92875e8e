#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The wire format of the prompt server: newline-delimited JSON-RPC 2.0 on stdin/stdout, one
// message per line. Pure text handling, no I/O; any thread.
namespace corvane::mcp {

using Json = nlohmann::ordered_json;

// JSON-RPC error codes the server answers with.
namespace rpc {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
// A resource the client named does not exist.
inline constexpr int resourceNotFound = -32002;
} // namespace rpc

// A line longer than this is not read into memory; it is answered with a parse error.
inline constexpr std::size_t kMaxLineBytes = 4 * 1024 * 1024;
// Arrays and objects nested deeper than this are refused before parsing, so no later walk of
// the value (destruction, copies) can run out of stack.
inline constexpr int kMaxNesting = 64;

// One message read from a line.
struct Message {
    enum class Kind {
        request,      // method and id: must be answered
        notification, // method without id: never answered
        response,     // a reply to something we sent (we send nothing): ignored
        invalid,      // answered with `error`, under `id` when one could be read (else null)
    };
    Kind kind = Kind::invalid;
    Json id;           // string or integer; null when absent or unreadable
    std::string method;
    Json params;       // object, array or null (absent)
    int errorCode = 0; // for invalid
    std::string errorMessage;
};

// What one line holds: nothing (blank line), one message, or a batch of them.
struct Line {
    std::vector<Message> messages;
    bool batch = false;
};

// Reads one line (without its line feed; a trailing carriage return is ignored). Never throws:
// unparseable text, a message that is not JSON-RPC 2.0 and an empty batch become invalid
// messages that carry the error to answer with.
Line parseLine(std::string_view line);

// The answer to a request.
Json resultResponse(const Json &id, Json result);
Json errorResponse(const Json &id, int code, const std::string &message);

// One line of output: the message as compact JSON followed by a line feed. Text that is not
// valid UTF-8 is replaced, never thrown on.
std::string serialize(const Json &message);

// Splits a byte stream into lines of at most kMaxLineBytes. Bytes of a longer line are dropped
// as they arrive (memory stays bounded) and the line is reported as oversized once it ends.
class LineSplitter {
public:
    struct Item {
        std::string text;
        bool oversized = false;
    };

    // Appends bytes; returns the lines they complete, in order.
    std::vector<Item> feed(std::string_view bytes);
    // End of input: the last line if it had no line feed.
    std::optional<Item> finish();

private:
    std::string m_pending;
    bool m_discarding = false;
};

} // namespace corvane::mcp
