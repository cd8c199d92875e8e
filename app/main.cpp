#include "shell/launch_clock.h"
#include "shell/startup.h"

int main(int argc, char **argv)
{
    corvane::markLaunchTime();
    return corvane::runCorvane(argc, argv);
}
