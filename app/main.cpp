#include "app/command_line.h"
#include "shell/launch_clock.h"
#include "shell/startup.h"

int main(int argc, char **argv)
{
    corvane::markLaunchTime();
    if (const auto status = corvane::handleCommandLine(argc, argv, stdout, stderr))
        return *status;
    return corvane::runCorvane(argc, argv);
}
