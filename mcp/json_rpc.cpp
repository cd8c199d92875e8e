/*
 * Turns raw text into JSON-RPC 2.0 messages and back, with no I/O. LineSplitter cuts incoming
 * bytes into lines and caps their length; parseLine checks each line's nesting before parsing it,
 * then sorts every object into a request, notification, response or invalid message.
 * resultResponse, errorResponse and serialize build the replies, one compact JSON line each.
 */
#include "mcp/json_rpc.h"

namespace corvane::mcp {

namespace {

bool isBlank(std::string_view text)
{
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// Deepest nesting of arrays and objects, counting brackets outside strings. Stops counting once
// past the limit.
int nestingDepth(std::string_view text)
{
    // The depth can drop below zero on unbalanced text; only the deepest value reached is
    // reported.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        // Inside a string, a backslash marks the next character as escaped, so an escaped quote
        // does not end the string. For example, in {"a":"[["} the brackets are text and the depth
        // is 1.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                // Returns as soon as the limit is passed, so a huge run of brackets is not scanned
                // to its end; any result above kMaxNesting is enough for the caller.
                if (deepest > kMaxNesting)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

Message invalid(int code, std::string message, Json id = nullptr)
{
    Message m;
    m.kind = Message::Kind::invalid;
    m.errorCode = code;
    m.errorMessage = std::move(message);
    m.id = std::move(id);
    return m;
}

bool isValidId(const Json &id)
{
    return id.is_string() || id.is_number_integer();
}

Message classify(const Json &value)
{
    // Non-objects inside a batch, such as a bare number, also land here, each with its own error.
    if (!value.is_object())
        return invalid(rpc::invalidRequest, "Invalid request: a message must be a JSON object");
    // The id is read before any other check, so later errors can be answered under the sender's id
    // rather than null.
    Json id = nullptr;
    const auto idField = value.find("id");
    const bool hasId = idField != value.end();
    // An id that is neither a string nor an integer cannot be echoed, so its error goes out with a
    // null id.
    if (hasId) {
        if (!isValidId(*idField))
            return invalid(rpc::invalidRequest, "Invalid request: \"id\" must be a string or an integer");
        id = *idField;
    }
    const auto version = value.find("jsonrpc");
    if (version == value.end() || !version->is_string() || version->get_ref<const std::string &>() != "2.0")
        return invalid(rpc::invalidRequest, "Invalid request: \"jsonrpc\" must be \"2.0\"", id);

    const auto method = value.find("method");
    if (method == value.end()) {
        // No method but a result or error field makes this a reply to something sent from here; it
        // is kept apart so it is never answered.
        if (value.contains("result") || value.contains("error")) {
            Message m;
            m.kind = Message::Kind::response;
            m.id = id;
            return m;
        }
        return invalid(rpc::invalidRequest, "Invalid request: \"method\" is missing", id);
    }
    if (!method->is_string())
        return invalid(rpc::invalidRequest, "Invalid request: \"method\" must be a string", id);
    Message m;
    // With a method present, whether an id was present decides between a request, which is
    // answered, and a notification, which never is.
    m.kind = hasId ? Message::Kind::request : Message::Kind::notification;
    m.id = id;
    m.method = method->get<std::string>();
    const auto params = value.find("params");
    if (params != value.end()) {
        if (!params->is_object() && !params->is_array())
            return invalid(rpc::invalidRequest, "Invalid request: \"params\" must be an object", id);
        m.params = *params;
    }
    return m;
}

} // namespace

Line parseLine(std::string_view line)
{
    Line result;
    // Drops one carriage return, so lines ending in CRLF parse the same as lines ending in LF.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (isBlank(line))
        return result;
    // The depth is checked before parsing, so a deeply nested value is never built.
    if (nestingDepth(line) > kMaxNesting) {
        result.messages.push_back(invalid(rpc::parseError, "Parse error: the message is nested too deeply"));
        return result;
    }
    // With exceptions turned off, invalid JSON comes back as a discarded value instead of
    // throwing, which keeps parseLine from throwing.
    const Json value = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        result.messages.push_back(invalid(rpc::parseError, "Parse error: the line is not valid JSON"));
        return result;
    }
    if (value.is_array()) {
        // An empty batch is answered with one plain error, not an array.
        if (value.empty()) {
            result.messages.push_back(invalid(rpc::invalidRequest, "Invalid request: empty batch"));
            return result;
        }
        // Each batch item is classified on its own, so one bad item does not spoil the rest.
        result.batch = true;
        for (const Json &item : value)
            result.messages.push_back(classify(item));
        return result;
    }
    result.messages.push_back(classify(value));
    return result;
}

Json resultResponse(const Json &id, Json result)
{
    Json response;
    response["jsonrpc"] = "2.0";
    response["id"] = id;
    response["result"] = std::move(result);
    return response;
}

Json errorResponse(const Json &id, int code, const std::string &message)
{
    Json response;
    response["jsonrpc"] = "2.0";
    response["id"] = id;
    response["error"] = Json{{"code", code}, {"message", message}};
    return response;
}

std::string serialize(const Json &message)
{
    // The dump has no indentation, so the output has no line feeds inside it and fits on one line.
    // Invalid UTF-8 is replaced instead of throwing.
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.push_back('\n');
    return text;
}

std::vector<LineSplitter::Item> LineSplitter::feed(std::string_view bytes)
{
    std::vector<Item> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!m_discarding) {
            // The check is strictly greater than, so a line of exactly kMaxLineBytes is still
            // kept. For a 5 MiB line read in 64 KiB chunks, the buffer grows until a chunk would
            // pass 4 MiB. At that point it is freed and the rest of the line is skipped up to its
            // line feed.
            if (m_pending.size() + piece.size() > kMaxLineBytes) {
                m_discarding = true;
                m_pending.clear();
                m_pending.shrink_to_fit();
            } else {
                m_pending.append(piece);
            }
        }
        if (end == std::string_view::npos)
            break;
        // An oversized line is reported with empty text; the caller answers it without parsing it.
        if (m_discarding)
            lines.push_back({{}, true});
        else
            lines.push_back({std::move(m_pending), false});
        // The buffer is reset after every line feed, and so is the discard state, so the next line
        // starts fresh.
        m_pending.clear();
        m_discarding = false;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<LineSplitter::Item> LineSplitter::finish()
{
    std::optional<Item> last;
    // An empty tail, such as input that ended on a line feed, gives nothing.
    if (m_discarding)
        last = Item{{}, true};
    else if (!m_pending.empty())
        last = Item{std::move(m_pending), false};
    m_pending.clear();
    m_discarding = false;
    return last;
}

} // namespace corvane::mcp
