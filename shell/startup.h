#pragma once

namespace corvane {

// The entry point's body: brings Corvane up and runs until it is quit. main() calls
// markLaunchTime() before anything else and then this.
int runCorvane(int argc, char **argv);

} // namespace corvane
