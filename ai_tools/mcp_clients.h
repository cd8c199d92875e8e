#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// The AI clients whose configuration files the app edits directly, in the order they are offered.
enum class McpClient { claudeDesktop, cursor };

QList<McpClient> allMcpClients();
// "Claude Desktop", "Cursor".
QString mcpClientLabel(McpClient client);

// Where the client keeps its MCP configuration on this platform, from the given environment;
// none when the variables it needs are unset. Claude Desktop: $XDG_CONFIG_HOME (else
// $HOME/.config) + "/Claude/claude_desktop_config.json"; Cursor: $HOME + "/.cursor/mcp.json".
std::optional<QString> mcpClientConfigPath(McpClient client, const QHash<QString, QString> &environment);

enum class McpAddResult { added, alreadyAdded, notInstalled, unreadable, failed };

// Whether this build carries the prompt server.
enum class AiToolsStatus { notInThisBuild, on };

// Registering the prompt server (corvane-mcp) with AI clients.
class McpClients {
public:
    McpClients() = delete;

    // The key the server is stored under in a client's "mcpServers".
    static const QString serverKey;

    // "corvane-mcp" in the running executable's folder when that file exists.
    static std::optional<QString> bundledServerPath(const QString &executablePath);
    // {"command": serverPath, "args": []}.
    static nlohmann::ordered_json entry(const QString &serverPath);
    // {"mcpServers": {"corvane": entry}}, indented by two spaces, no final line feed.
    static QString configSnippet(const QString &serverPath);
    // "claude mcp add --scope user corvane -- " + the path, quoted for a POSIX shell when it
    // holds anything but plain path characters (double quotes when a space is all there is).
    static QString claudeCodeCommand(const QString &serverPath);

    // Adds (or points again) the server entry in the client's configuration file, keeping every
    // other key, its order and the file's mode; written to configPath + ".corvane.tmp" and
    // renamed over the file. A file that is not a JSON object (or whose "mcpServers" is not an
    // object) is left byte for byte: unreadable. Any file-system error: failed, file untouched.
    // A file without write permission counts as the user's "do not touch": failed. A symbolic
    // link is followed, so the link stays and its target is updated. Runs on a worker thread.
    static QCoro::Task<McpAddResult> add(QString configPath, QString serverPath);
    // The same, on the calling thread.
    static McpAddResult addNow(const QString &configPath, const QString &serverPath);
};

} // namespace corvane
