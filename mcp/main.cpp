// corvane-mcp: the prompt server that AI tools start. It speaks MCP over stdin/stdout (one
// JSON-RPC message per line) and serves the user's Corvane library from the app's own SQLite
// file. It ends when its input ends. Diagnostics go to stderr; stdout carries only answers.

#include "core/build_info.h"
#include "library/app_database.h"
#include "mcp/mcp_server.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <unistd.h>

namespace {

// False once the client has gone away.
bool writeAll(const std::string &text)
{
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= std::size_t(written);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // As in the app: name the zone file so glibc loads it once, not at every conversion of the
    // library's timestamps.
    if (!std::getenv("TZ")) {
        setenv("TZ", ":/etc/localtime", 1);
        tzset();
    }
    // A client that closes our output mid-answer must not kill us with SIGPIPE; the failed write
    // ends the loop instead.
    std::signal(SIGPIPE, SIG_IGN);

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            std::printf("corvane-mcp %s\n", corvane::build::version);
            return 0;
        }
        std::fprintf(stderr,
                     "usage: corvane-mcp [--version]\n"
                     "An MCP server over stdin/stdout for the Corvane prompt library; AI tools start it.\n");
        return 2;
    }

    QCoreApplication app(argc, argv);
    // The app's name decides the data folder, so both find the same library file.
    QCoreApplication::setApplicationName(QStringLiteral("corvane"));

    corvane::mcp::ServerLibrary library(corvane::AppDatabase::defaultPath());
    corvane::mcp::McpServer server(library);
    corvane::mcp::LineSplitter splitter;

    auto answer = [&](const corvane::mcp::LineSplitter::Item &item) {
        if (item.oversized)
            return writeAll(corvane::mcp::McpServer::oversizedLineAnswer());
        for (const std::string &out : server.handleLine(item.text)) {
            if (!writeAll(out))
                return false;
        }
        return true;
    };

    static char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (const auto &item : splitter.feed(std::string_view(buffer, std::size_t(got)))) {
            if (!answer(item))
                return 0;
        }
    }
    if (const auto last = splitter.finish())
        answer(*last);
    return 0;
}
