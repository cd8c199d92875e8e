#pragma once

#include "mcp/json_rpc.h"
#include "mcp/server_library.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::mcp {

// The protocol versions this server speaks, newest first. A client asking for another one is
// answered with the newest, as the protocol's negotiation says.
inline const std::vector<std::string> kProtocolVersions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05",
                                                           "2024-10-07"};

// The MCP methods over the prompt library: tools (search, get, save, list folders), the prompts
// as MCP prompts and as resources, ping. Every failure becomes an answer; nothing a client sends
// ends the server. One thread.
class McpServer {
public:
    explicit McpServer(ServerLibrary &library) : m_library(library) {}

    // The lines to write for one input line: none for a notification, a response or a blank
    // line; one answer per request; a batch's answers as one array line.
    std::vector<std::string> handleLine(std::string_view line);
    // The answer to a line too long to read.
    static std::string oversizedLineAnswer();

    // The answer to one request (a JSON-RPC response object).
    Json handleRequest(const Message &request);

private:
    Json initialize(const Json &params);
    Json listTools() const;
    Json callTool(const Json &params);
    Json listPrompts(const Json &params);
    Json getPrompt(const Json &params);
    Json listResources(const Json &params);
    Json readResource(const Json &params);

    Json searchPrompts(const Json &arguments);
    Json getPromptTool(const Json &arguments);
    Json savePrompt(const Json &arguments);
    Json listFolders(const Json &arguments);

    Json promptRecord(const Prompt &prompt, bool withContent);

    ServerLibrary &m_library;
};

} // namespace corvane::mcp
