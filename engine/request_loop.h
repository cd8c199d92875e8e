#pragma once

#include "engine/event_writer.h"

#include <istream>

namespace corvane::engine {

// Reads requests from `input` line by line until `unload` or the end of input and answers them
// (docs/engine-protocol.md). Runs on the calling thread, which only parses and dispatches, so a
// `stop` is seen while a generation runs; loading and generating happen on one worker thread.
// Returns when the worker has finished: after `unload` once `unloaded` is written, at the end of
// input once a running generation has been aborted (requests still waiting are dropped).
void serveRequests(std::istream &input, EventWriter &events);

} // namespace corvane::engine
