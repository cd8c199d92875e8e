/*
 * Answers the MCP methods of the prompt server over the JSON-RPC layer. handleLine parses a line,
 * sends each request to handleRequest and turns the answers into output lines. handleRequest picks
 * a handler by method name and maps every thrown error to a JSON-RPC error code. Tool calls go
 * through callTool. Each tool reads its input with Arguments, queries m_library and wraps the
 * result with toolResult, which returns both readable text and structured content. Prompts and
 * resources are listed in pages of the library's frecency order, with a decimal offset as the
 * cursor.
 */
#include "mcp/mcp_server.h"

#include "core/build_info.h"
#include "library/prompt_validator.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvane::mcp {

namespace {

constexpr qint64 kDefaultSearchLimit = 10;
constexpr qint64 kMaxSearchLimit = 100;
// Counted in UTF-16 units of QString, not in characters or bytes.
constexpr qsizetype kPreviewLength = 200;
// Prompts and resources per page of a list.
constexpr qsizetype kPageSize = 500;
const char *const kPromptNamePrefix = "prompt-";
const char *const kResourcePrefix = "corvane://prompts/";

// An error to answer with, thrown from anywhere inside a request's handling.
struct RpcError : std::runtime_error {
    RpcError(int code, const std::string &message) : std::runtime_error(message), code(code) {}
    int code;
};

RpcError invalidParams(const std::string &message)
{
    return RpcError(rpc::invalidParams, message);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString qstring(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string isoTime(const QDateTime &time)
{
    // Converting to a fixed offset from UTC makes the ISO text carry the numeric offset, so
    // clients can compare the time across zones.
    return utf8(time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate));
}

QString preview(const QString &content)
{
    if (content.size() <= kPreviewLength)
        return content;
    // If the cut ends on the first half of a surrogate pair, that half is dropped so the preview
    // never holds half a character. For example, 201 units become 200 units plus an ellipsis, or
    // 199 units plus an ellipsis when unit 200 is a high surrogate.
    QString cut = content.left(kPreviewLength);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut + QChar(0x2026);
}

// Reading a tool's arguments: the names a tool takes, each checked for its type.
class Arguments {
public:
    // A null value means the tool was called with no arguments; m_value then stays null, so every
    // optional read gives nothing and every required read throws. m_value points into value, so
    // value must outlive the Arguments.
    Arguments(const Json &value, std::string tool, std::initializer_list<const char *> known) : m_tool(std::move(tool))
    {
        if (value.is_null())
            return;
        if (!value.is_object())
            throw invalidParams(m_tool + ": \"arguments\" must be an object");
        // Any key the tool does not name is refused, matching additionalProperties false in the
        // tool's schema.
        for (const auto &[key, _] : value.items()) {
            if (std::find_if(known.begin(), known.end(), [&](const char *k) { return key == k; }) == known.end())
                throw invalidParams(m_tool + ": unknown argument \"" + key + "\"");
        }
        m_value = &value;
    }

    std::optional<QString> optionalString(const char *name) const
    {
        const Json *field = find(name);
        // A key that is present with a null value counts as absent.
        if (!field || field->is_null())
            return std::nullopt;
        if (!field->is_string())
            throw invalidParams(m_tool + ": \"" + name + "\" must be a string, got " + field->type_name());
        return qstring(field->get<std::string>());
    }

    QString requiredString(const char *name) const
    {
        if (auto text = optionalString(name))
            return *text;
        throw invalidParams(m_tool + ": \"" + name + "\" is required");
    }

    std::optional<qint64> optionalInteger(const char *name, qint64 min, qint64 max) const
    {
        const Json *field = find(name);
        if (!field || field->is_null())
            return std::nullopt;
        qint64 value = 0;
        // Unsigned numbers above INT64_MAX are refused here, because converting them to qint64
        // would wrap them.
        if (field->is_number_integer() && !(field->is_number_unsigned() && field->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
            value = field->get<qint64>();
        } else if (field->is_number_float() && std::isfinite(field->get<double>())
                   && field->get<double>() == std::trunc(field->get<double>()) && std::abs(field->get<double>()) < 1e15) {
            // Some clients send every number as a float; 5.0 is still five.
            value = qint64(field->get<double>());
        } else {
            throw invalidParams(m_tool + ": \"" + name + "\" must be an integer, got "
                                + (field->is_number() ? std::string("a fraction or a number out of range")
                                                      : std::string(field->type_name())));
        }
        // Checked after the conversion, so a float is held to the same bounds as an integer.
        if (value < min || value > max)
            throw invalidParams(m_tool + ": \"" + name + "\" must be between " + std::to_string(min) + " and "
                                + std::to_string(max) + ", got " + std::to_string(value));
        return value;
    }

    qint64 requiredInteger(const char *name, qint64 min, qint64 max) const
    {
        if (auto value = optionalInteger(name, min, max))
            return *value;
        throw invalidParams(m_tool + ": \"" + name + "\" is required");
    }

private:
    const Json *find(const char *name) const
    {
        if (!m_value)
            return nullptr;
        const auto it = m_value->find(name);
        return it == m_value->end() ? nullptr : &*it;
    }

    std::string m_tool;
    const Json *m_value = nullptr;
};

const Json &field(const Json &params, const char *name)
{
    // A static null lets callers hold a reference to a missing field without any copy or lifetime
    // concern.
    static const Json null;
    if (!params.is_object())
        return null;
    const auto it = params.find(name);
    return it == params.end() ? null : *it;
}

qsizetype pageStart(const Json &params)
{
    const Json &cursor = field(params, "cursor");
    if (cursor.is_null())
        return 0;
    if (!cursor.is_string())
        throw invalidParams("\"cursor\" must be a string");
    const QString text = qstring(cursor.get<std::string>());
    bool ok = false;
    // The cursor is the decimal offset that listPrompts or listResources returned as nextCursor.
    const qsizetype start = text.toLongLong(&ok);
    // A start past the end is not refused here; the page loop then runs zero times and an empty
    // page comes back.
    if (!ok || start < 0)
        throw invalidParams("\"cursor\" is not one this server gave out");
    return start;
}

// Prompt ids in names and addresses: decimal, positive.
std::optional<qint64> idAfter(const std::string &text, const std::string &prefix)
{
    // rfind with position 0 only checks whether text starts with prefix.
    if (text.rfind(prefix, 0) != 0)
        return std::nullopt;
    const std::string digits = text.substr(prefix.size());
    // At most 18 digits keeps stoll below the qint64 limit, so it cannot throw. Leading zeros are
    // allowed, so "prompt-007" reads as 7.
    if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(digits);
}

Json textContent(const std::string &text)
{
    return Json::array({Json{{"type", "text"}, {"text", text}}});
}

// A tool whose work failed for a reason the caller (the model) should read: a result with
// isError set, not a protocol error.
Json toolFailure(const std::string &message)
{
    return Json{{"content", textContent(message)}, {"isError", true}};
}

Json toolResult(Json structured)
{
    Json result;
    // The text copy is the same record, pretty-printed with two-space indents, for clients that
    // read only content.
    result["content"] = textContent(structured.dump(2, ' ', false, Json::error_handler_t::replace));
    result["structuredContent"] = std::move(structured);
    return result;
}

Json objectSchema(Json properties, Json required = Json::array())
{
    Json schema{{"type", "object"}, {"properties", std::move(properties)}};
    // The required list is left out when it is empty, as for list_folders.
    if (!required.empty())
        schema["required"] = std::move(required);
    schema["additionalProperties"] = false;
    return schema;
}

} // namespace

std::vector<std::string> McpServer::handleLine(std::string_view line)
{
    const Line parsed = parseLine(line);
    std::vector<Json> answers;
    // Notifications and responses add no answer, so a line made only of them writes nothing at
    // all.
    for (const Message &message : parsed.messages) {
        switch (message.kind) {
        case Message::Kind::request:
            answers.push_back(handleRequest(message));
            break;
        case Message::Kind::invalid:
            answers.push_back(errorResponse(message.id, message.errorCode, message.errorMessage));
            break;
        case Message::Kind::notification:
        case Message::Kind::response:
            break;
        }
    }
    std::vector<std::string> out;
    if (answers.empty())
        return out;
    // A batch is answered with one array on one line. A single message gets a single line.
    if (parsed.batch) {
        Json array = Json::array();
        for (Json &answer : answers)
            array.push_back(std::move(answer));
        out.push_back(serialize(array));
    } else {
        for (const Json &answer : answers)
            out.push_back(serialize(answer));
    }
    return out;
}

std::string McpServer::oversizedLineAnswer()
{
    // 4 * 1024 * 1024 divided by 1024 * 1024 gives 4, so the message reads "4 MiB". The id is null
    // because the line was never read.
    return serialize(errorResponse(nullptr, rpc::parseError,
                                   "Parse error: the line is longer than " + std::to_string(kMaxLineBytes / (1024 * 1024))
                                       + " MiB and was not read"));
}

Json McpServer::handleRequest(const Message &request)
{
    const std::string &method = request.method;
    const Json &params = request.params;
    try {
        // classify lets array params through, but every method here reads named fields, so arrays
        // are refused with invalid params.
        if (!params.is_null() && !params.is_object())
            throw invalidParams("\"params\" must be an object");
        if (method == "initialize")
            return resultResponse(request.id, initialize(params));
        if (method == "ping")
            return resultResponse(request.id, Json::object());
        if (method == "tools/list")
            return resultResponse(request.id, listTools());
        if (method == "tools/call")
            return resultResponse(request.id, callTool(params));
        if (method == "prompts/list")
            return resultResponse(request.id, listPrompts(params));
        if (method == "prompts/get")
            return resultResponse(request.id, getPrompt(params));
        if (method == "resources/list")
            return resultResponse(request.id, listResources(params));
        if (method == "resources/templates/list") {
            Json templates = Json::array({Json{{"uriTemplate", std::string(kResourcePrefix) + "{id}"},
                                                {"name", "prompt"},
                                                {"title", "A prompt of the library"},
                                                {"mimeType", "text/plain"}}});
            return resultResponse(request.id, Json{{"resourceTemplates", templates}});
        }
        if (method == "resources/read")
            return resultResponse(request.id, readResource(params));
        return errorResponse(request.id, rpc::methodNotFound, "Method not found: " + method);
    } catch (const RpcError &e) {
        return errorResponse(request.id, e.code, e.what());
    } catch (const LibraryError &e) {
        switch (e.kind()) {
        case LibraryError::Kind::invalidInput:
            return errorResponse(request.id, rpc::invalidParams, e.what());
        case LibraryError::Kind::notFound:
            // A missing prompt named by a resource URI gets the resource-not-found code; for tools
            // and prompts/get it counts as a bad parameter.
            return errorResponse(request.id, method == "resources/read" ? rpc::resourceNotFound : rpc::invalidParams,
                                 e.what());
        // An unavailable library falls through to an internal error. For tool calls, callTool has
        // already turned this case into a tool failure.
        case LibraryError::Kind::unavailable:
            break;
        }
        return errorResponse(request.id, rpc::internalError, e.what());
    } catch (const std::exception &e) {
        return errorResponse(request.id, rpc::internalError, std::string("Internal error: ") + e.what());
    }
}

Json McpServer::initialize(const Json &params)
{
    const Json &requested = field(params, "protocolVersion");
    // The first listed version is the fallback. A version the client asks for is echoed back only
    // if it is in kProtocolVersions.
    std::string version = kProtocolVersions.front();
    if (requested.is_string()
        && std::find(kProtocolVersions.begin(), kProtocolVersions.end(), requested.get<std::string>())
            != kProtocolVersions.end())
        version = requested.get<std::string>();
    Json result;
    result["protocolVersion"] = version;
    // listChanged and subscribe are false, so clients are told to expect no change notices from
    // this server.
    result["capabilities"] = Json{{"tools", Json{{"listChanged", false}}},
                                  {"prompts", Json{{"listChanged", false}}},
                                  {"resources", Json{{"subscribe", false}, {"listChanged", false}}}};
    result["serverInfo"] = Json{{"name", "corvane"}, {"title", "Corvane"}, {"version", build::version}};
    result["instructions"] =
        "Corvane is the user's library of saved prompts. Search it with search_prompts, fetch a prompt's full "
        "text with get_prompt (this counts as a use), save a new prompt with save_prompt, and see the folders "
        "with list_folders.";
    return result;
}

Json McpServer::listTools() const
{
    Json tools = Json::array();
    tools.push_back(Json{
        {"name", "search_prompts"},
        {"title", "Search prompts"},
        {"description",
         "Search the user's saved prompts, ranked as Corvane's palette ranks them: fuzzy match on title and "
         "content, then how often and how recently each was used. A blank query lists the most used first. "
         "Results carry a preview; use get_prompt for the full text."},
        {"inputSchema",
         objectSchema(Json{{"query", Json{{"type", "string"}, {"description", "Text to look for; blank for all."}}},
                           {"folder", Json{{"type", "string"},
                                           {"description", "Only this folder (its name; \"Uncategorised\" for "
                                                           "prompts without one)."}}},
                           {"limit", Json{{"type", "integer"},
                                          {"minimum", 1},
                                          {"maximum", kMaxSearchLimit},
                                          {"description", "Most results to return (default 10)."}}}})}});
    tools.push_back(Json{
        {"name", "get_prompt"},
        {"title", "Get a prompt"},
        {"description", "The full text of one saved prompt, by id. Counts as a use of the prompt."},
        {"inputSchema", objectSchema(Json{{"id", Json{{"type", "integer"}, {"minimum", 1}}}}, Json::array({"id"}))}});
    tools.push_back(Json{
        {"name", "save_prompt"},
        {"title", "Save a prompt"},
        {"description",
         "Save a new prompt to the user's library. Without a title, one is made from the first line. A folder "
         "that does not exist yet is created."},
        {"inputSchema",
         objectSchema(Json{{"content", Json{{"type", "string"},
                                            {"maxLength", PromptValidator::kMaxContentLength},
                                            {"description", "The prompt's text."}}},
                           {"title", Json{{"type", "string"}, {"maxLength", PromptValidator::kMaxTitleLength}}},
                           {"folder", Json{{"type", "string"}, {"description", "Folder name (optional)."}}}},
                      Json::array({"content"}))}});
    tools.push_back(Json{{"name", "list_folders"},
                         {"title", "List folders"},
                         {"description", "The folders of the user's prompt library, with how many prompts each holds."},
                         {"inputSchema", objectSchema(Json::object())}});
    return Json{{"tools", tools}};
}

Json McpServer::callTool(const Json &params)
{
    const Json &name = field(params, "name");
    if (!name.is_string())
        throw invalidParams("tools/call: \"name\" must be the name of a tool");
    const std::string tool = name.get<std::string>();
    const Json &arguments = field(params, "arguments");
    // Only an unavailable library becomes a tool result with isError, which the model can read and
    // act on. Other library errors are rethrown so that handleRequest maps them to protocol
    // errors.
    try {
        if (tool == "search_prompts")
            return searchPrompts(arguments);
        if (tool == "get_prompt")
            return getPromptTool(arguments);
        if (tool == "save_prompt")
            return savePrompt(arguments);
        if (tool == "list_folders")
            return listFolders(arguments);
    } catch (const LibraryError &e) {
        if (e.kind() == LibraryError::Kind::unavailable)
            return toolFailure(e.what());
        throw;
    }
    // Reached only when no tool name matched, since every matched branch returns or throws.
    throw invalidParams("Unknown tool: " + tool);
}

Json McpServer::promptRecord(const Prompt &prompt, bool withContent)
{
    Json record;
    record["id"] = prompt.id();
    record["title"] = utf8(prompt.title());
    const std::optional<QString> folder = m_library.folderName(prompt.folderId());
    // When the library gives no folder name, the record holds JSON null, which the client sees as
    // uncategorised.
    record["folder"] = folder ? Json(utf8(*folder)) : Json(nullptr);
    if (withContent)
        record["content"] = utf8(prompt.content());
    else
        record["preview"] = utf8(preview(prompt.content()));
    record["usageCount"] = prompt.usageCount();
    record["lastUsedAt"] = isoTime(prompt.lastUsedAt());
    record["createdAt"] = isoTime(prompt.createdAt());
    return record;
}

Json McpServer::searchPrompts(const Json &value)
{
    const Arguments arguments(value, "search_prompts", {"query", "folder", "limit"});
    const QString query = arguments.optionalString("query").value_or(QString());
    const std::optional<QString> folder = arguments.optionalString("folder");
    const qint64 limit = arguments.optionalInteger("limit", 1, kMaxSearchLimit).value_or(kDefaultSearchLimit);
    // found.total is reported next to the prompts, so the caller can see when the limit cut the
    // list short.
    const ServerLibrary::Search found = m_library.search(query, folder, limit);
    Json prompts = Json::array();
    for (const Prompt &prompt : found.prompts)
        prompts.push_back(promptRecord(prompt, false));
    // The query is echoed trimmed, as it stands after whitespace is cut from both ends.
    return toolResult(Json{{"query", utf8(query.trimmed())}, {"total", found.total}, {"prompts", prompts}});
}

Json McpServer::getPromptTool(const Json &value)
{
    const Arguments arguments(value, "get_prompt", {"id"});
    // Ids start at 1 here; 0 and negative ids are refused before the library is queried.
    const qint64 id = arguments.requiredInteger("id", 1, INT64_MAX);
    // The record comes from m_library.use, not a plain read, and holds the full content.
    return toolResult(promptRecord(m_library.use(id), true));
}

Json McpServer::savePrompt(const Json &value)
{
    const Arguments arguments(value, "save_prompt", {"content", "title", "folder"});
    const QString content = arguments.requiredString("content");
    // An absent title or folder is passed on as an empty string; the tool's description says the
    // library then makes a title from the first line and uses no folder.
    const QString title = arguments.optionalString("title").value_or(QString());
    const QString folder = arguments.optionalString("folder").value_or(QString());
    return toolResult(promptRecord(m_library.save(content, title, folder), true));
}

Json McpServer::listFolders(const Json &value)
{
    // An empty list of known names means any argument at all is refused.
    const Arguments arguments(value, "list_folders", {});
    Json folders = Json::array();
    for (const ServerLibrary::FolderCount &entry : m_library.folders())
        folders.push_back(Json{{"id", entry.folder.id()}, {"name", utf8(entry.folder.name())}, {"promptCount", entry.prompts}});
    // Prompts with no folder are not in the folder list; their count is returned on its own.
    return toolResult(Json{{"folders", folders}, {"uncategorisedCount", m_library.unfiledCount()}});
}

Json McpServer::listPrompts(const Json &params)
{
    // The whole frecency list is fetched again for each page, so a cursor is an offset into the
    // order the library has at that moment. For example, with 1200 prompts the pages are 0–499
    // with cursor "500", 500–999 with cursor "1000", and 1000–1199 with no cursor.
    const qsizetype start = pageStart(params);
    const QList<Prompt> all = m_library.allByFrecency();
    Json prompts = Json::array();
    const qsizetype end = std::min(all.size(), start + kPageSize);
    for (qsizetype i = start; i < end; ++i) {
        const Prompt &prompt = all.at(i);
        prompts.push_back(Json{{"name", kPromptNamePrefix + std::to_string(prompt.id())},
                               {"title", utf8(prompt.title())},
                               {"description", utf8(preview(prompt.content()))}});
    }
    Json result{{"prompts", prompts}};
    // nextCursor is sent only while prompts remain past this page.
    if (end < all.size())
        result["nextCursor"] = std::to_string(end);
    return result;
}

Json McpServer::getPrompt(const Json &params)
{
    const Json &name = field(params, "name");
    if (!name.is_string())
        throw invalidParams("prompts/get: \"name\" must be a string");
    const Json &arguments = field(params, "arguments");
    if (!arguments.is_null() && !arguments.is_object())
        throw invalidParams("prompts/get: \"arguments\" must be an object");
    // The name must be "prompt-" followed by decimal digits, as listPrompts writes it.
    const std::optional<qint64> id = idAfter(name.get<std::string>(), kPromptNamePrefix);
    if (!id)
        throw invalidParams("No prompt named \"" + name.get<std::string>() + "\"");
    // As with get_prompt, the text is read through m_library.use.
    const Prompt prompt = m_library.use(*id);
    return Json{{"description", utf8(prompt.title())},
                {"messages", Json::array({Json{{"role", "user"},
                                               {"content", Json{{"type", "text"}, {"text", utf8(prompt.content())}}}}})}};
}

Json McpServer::listResources(const Json &params)
{
    const qsizetype start = pageStart(params);
    const QList<Prompt> all = m_library.allByFrecency();
    Json resources = Json::array();
    const qsizetype end = std::min(all.size(), start + kPageSize);
    for (qsizetype i = start; i < end; ++i) {
        const Prompt &prompt = all.at(i);
        // The title serves as both name and title; the URI carries the id that readResource reads
        // back.
        resources.push_back(Json{{"uri", kResourcePrefix + std::to_string(prompt.id())},
                                 {"name", utf8(prompt.title())},
                                 {"title", utf8(prompt.title())},
                                 {"mimeType", "text/plain"}});
    }
    Json result{{"resources", resources}};
    if (end < all.size())
        result["nextCursor"] = std::to_string(end);
    return result;
}

Json McpServer::readResource(const Json &params)
{
    const Json &uri = field(params, "uri");
    if (!uri.is_string())
        throw invalidParams("resources/read: \"uri\" must be a string");
    const std::optional<qint64> id = idAfter(uri.get<std::string>(), kResourcePrefix);
    // A URI outside the prompt address pattern is reported as a missing resource, not as a bad
    // parameter.
    if (!id)
        throw RpcError(rpc::resourceNotFound, "Resource not found: " + uri.get<std::string>());
    const Prompt prompt = m_library.use(*id);
    // The URI is echoed exactly as the client sent it, leading zeros included.
    return Json{{"contents", Json::array({Json{{"uri", uri}, {"mimeType", "text/plain"}, {"text", utf8(prompt.content())}}})}};
}

} // namespace corvane::mcp
