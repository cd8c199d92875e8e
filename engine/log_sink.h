#pragma once

#include <string>

namespace corvane::engine {

// Routes llama.cpp's and ggml's log lines to stderr (stdout carries the protocol) and remembers
// the most recent error text, which load and grammar errors quote. Install before anything in
// llama.cpp or ggml runs. Thread-safe.
void installLogSink();

// The error text logged since the last call (empty when none), as one line.
std::string takeLoggedError();

} // namespace corvane::engine
