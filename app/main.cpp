#include "app/command_line.h"
#include "shell/launch_clock.h"
#include "shell/startup.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char **argv)
{
    corvane::markLaunchTime();
#ifdef __GLIBC__
    // One allocator arena for every thread instead of one per thread that allocates (the store's
    // worker, Qt's D-Bus and picture threads): each arena keeps pages of its own that its thread
    // freed, and a settled program's allocations are few and mostly the UI thread's. About
    // 0.2-0.3 MB less resident; the threads that allocate at once are few, and small allocations
    // mostly come from each thread's own cache without taking the arena's lock.
    mallopt(M_ARENA_MAX, 1);
#endif
    if (const auto status = corvane::handleCommandLine(argc, argv, stdout, stderr))
        return *status;
    return corvane::runCorvane(argc, argv);
}
