#pragma once

#include <QString>

namespace corvane {

// A module of the program's own (the keyring, the network, the SVG renderer), found beside the
// program (a build) or in <prefix>/lib/corvane (an installation), loaded and never unloaded: its
// objects and coroutines live as long as the process may use them.
struct LoadedModule {
    // The address of `entry`, or null with the reason in `failure`.
    void *entry = nullptr;
    QString failure;
};

LoadedModule loadModule(const char *file, const char *entry);

} // namespace corvane
