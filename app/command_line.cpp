/*
 * Reads only argv[1]. With no argument it returns none, so the app starts normally. "--help" or
 * "-h" prints the usage and "--version" prints the version, both to out and returning 0. Anything
 * else prints an error and a hint to err and returns 2; for example, "-x" is an "unknown option"
 * while "foo" is an "unexpected argument".
 */
#include "app/command_line.h"

#include "core/build_info.h"

#include <cstring>

namespace corvane {

namespace {

constexpr const char usage[] =
    "Usage: corvane [OPTION]\n"
    "A keyboard-first prompt library for the desktop. Started without options, Corvane runs in\n"
    "the tray, or shows the window of the copy that is already running.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Ctrl+Shift+P opens the palette from any application. Prompts are kept in\n"
    "~/.local/share/corvane/corvane.db, settings in ~/.config/corvane/corvane.ini.\n";

constexpr const char tryHelp[] = "Try 'corvane --help' for more information.\n";

} // namespace

std::optional<int> handleCommandLine(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    if (argc < 2)
        return std::nullopt;
    const char *arg = argv[1];
    const bool help = std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
    const bool version = std::strcmp(arg, "--version") == 0;
    if (!help && !version) {
        std::fprintf(err, "corvane: %s '%s'\n%s", arg[0] == '-' ? "unknown option" : "unexpected argument", arg, tryHelp);
        return 2;
    }
    // This is checked only once the option is known, so "--version foo" reports that --version
    // takes nothing after it.
    if (argc > 2) {
        std::fprintf(err, "corvane: %s takes nothing after it (got '%s')\n%s", arg, argv[2], tryHelp);
        return 2;
    }
    if (help)
        std::fputs(usage, out);
    else
        std::fprintf(out, "corvane %s\n", build::version);
    return 0;
}

} // namespace corvane
