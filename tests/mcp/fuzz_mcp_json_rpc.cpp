// Fuzzes the prompt server's input side on arbitrary bytes: the line splitter, the JSON-RPC
// reader and every method's argument checks (over a library that does not exist, so no file is
// touched). Every answer must be one line of valid JSON, and the server must never crash.
#include "mcp/json_rpc.h"
#include "mcp/mcp_server.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace corvane::mcp;

namespace {

void check(bool ok, const char *what, const std::string &line)
{
    if (ok)
        return;
    std::fprintf(stderr, "mcp fuzz: %s: %s\n", what, line.substr(0, 200).c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ServerLibrary library(QStringLiteral("/nonexistent/corvane-fuzz/corvane.db"));
    static McpServer server(library);
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    // Fed in pieces whose sizes come from the input itself, so line ends fall anywhere.
    LineSplitter splitter;
    std::vector<LineSplitter::Item> items;
    std::size_t at = 0;
    std::size_t step = size ? std::size_t(data[0] % 13) + 1 : 1;
    while (at < size) {
        const std::size_t n = std::min(step, size - at);
        for (auto &item : splitter.feed(bytes.substr(at, n)))
            items.push_back(std::move(item));
        at += n;
        step = step * 7 % 29 + 1;
    }
    if (auto last = splitter.finish())
        items.push_back(std::move(*last));

    for (const auto &item : items) {
        const std::vector<std::string> out =
            item.oversized ? std::vector<std::string>{McpServer::oversizedLineAnswer()} : server.handleLine(item.text);
        for (const std::string &line : out) {
            check(!line.empty() && line.back() == '\n', "answer without a line feed", line);
            check(line.find('\n') == line.size() - 1, "answer spans lines", line);
            const Json answer = Json::parse(line, nullptr, false);
            check(!answer.is_discarded() && (answer.is_object() || answer.is_array()), "answer is not JSON", line);
        }
    }
    return 0;
}
