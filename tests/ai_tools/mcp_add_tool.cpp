// Runs one "Add to" in a process of its own, for the tests that need one: two writers at once,
// and a write cut short by a file size limit.
//
//   mcp_add_tool CONFIG SERVER [FILE_SIZE_LIMIT_BYTES]
//
// Prints the result's name. With a limit, SIGXFSZ is ignored so the write fails with EFBIG
// instead of killing the process.
#include "ai_tools/mcp_clients.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    if (argc > 3) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = rlim_t(std::strtoull(argv[3], nullptr, 10));
        const rlimit value{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &value) != 0)
            return 3;
    }
    const corvane::McpAddResult result =
        corvane::McpClients::addNow(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    static const char *names[] = {"added", "alreadyAdded", "notInstalled", "unreadable", "failed"};
    std::printf("%s\n", names[int(result)]);
    return 0;
}
