#pragma once

#include <cstdio>
#include <optional>

namespace corvane {

// The program's own options, read before anything of Qt starts so that `--version` and `--help`
// answer at once, even without a display. Gives the exit status when the process should end
// here (0 after --help or --version, 2 for anything it does not know), or none to start normally.
std::optional<int> handleCommandLine(int argc, char **argv, std::FILE *out, std::FILE *err);

} // namespace corvane
