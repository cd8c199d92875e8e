#pragma once

#include <optional>
#include <string>

namespace corvane::engine {

// The directory of the private llama.cpp runtime the helper runs on (where its dynamic loader
// really is), or none when it was built against a system llama.cpp.
std::optional<std::string> privateRuntimeDir();

// When the helper runs on the private llama.cpp runtime, every shared object in the process must
// come from that runtime's directory: a library of the system's older C library or C++ runtime mixed
// into it fails in ways that are hard to trace (wrong symbol versions, stack-protector aborts).
// Gives a one-line description of the first library loaded from elsewhere, or none. Always none
// when the helper was built against a system llama.cpp.
std::optional<std::string> foreignLibrary();

// Describes the llama.cpp build and the runtime it runs on, for the `ready` event.
std::string describeRuntime();

} // namespace corvane::engine
