// corvane-engine: runs llama.cpp for the UI process, which talks to it over stdin and stdout
// (docs/engine-protocol.md). llama.cpp's own logging goes to stderr.
#include "engine/event_writer.h"
#include "engine/log_sink.h"
#include "engine/request_loop.h"
#include "engine/runtime_check.h"

#include <ggml-backend.h>
#include <llama.h>

#include <iostream>

int main()
{
    using namespace corvane::engine;
    std::ios::sync_with_stdio(false);
    installLogSink();
    EventWriter events(stdout);

    if (auto foreign = foreignLibrary()) {
        events.error(std::nullopt, "runtime", *foreign);
        return 1;
    }
    // On the private runtime the backends' compiled-in directory is where Debian's packages
    // would install them, not the runtime's own.
    if (const auto runtime = privateRuntimeDir())
        ggml_backend_load_all_from_path((*runtime + "/ggml/backends0").c_str());
    else
        ggml_backend_load_all();
    if (auto foreign = foreignLibrary()) {
        events.error(std::nullopt, "runtime", *foreign);
        return 1;
    }
    if (ggml_backend_dev_count() == 0) {
        events.error(std::nullopt, "runtime", "llama.cpp found no compute backend to run on");
        return 1;
    }
    llama_backend_init();
    events.write(Json{{"ev", "ready"}, {"protocol", 1}, {"runtime", describeRuntime()}});

    serveRequests(std::cin, events);
    llama_backend_free();
    return 0;
}
