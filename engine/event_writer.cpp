#include "engine/event_writer.h"

namespace corvane::engine {

EventWriter::EventWriter(std::FILE *stream) : stream(stream) {}

void EventWriter::write(const Json &event)
{
    // Invalid UTF-8 can only come from outside (a path, llama.cpp's messages); it is replaced so
    // that every line stays valid.
    std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void EventWriter::error(std::optional<int64_t> id, std::string_view kind, std::string_view message)
{
    Json event{{"ev", "error"}, {"id", nullptr}, {"kind", kind}, {"message", message}};
    if (id) event["id"] = *id;
    write(event);
}

} // namespace corvane::engine
