/*
 * Sends every llama.cpp and ggml log line to stderr and gathers the text of error messages, with
 * their continuation lines, in one mutex-guarded buffer; takeLoggedError returns that buffer as a
 * single line and empties it.
 */
#include "engine/log_sink.h"

#include <ggml.h>
#include <llama.h>

#include <cstdio>
#include <mutex>

namespace corvane::engine {

namespace {

std::mutex mutex;
std::string loggedError;
bool lastWasError = false;

void sink(ggml_log_level level, const char *text, void *)
{
    if (text == nullptr) return;
    std::fputs(text, stderr);
    std::lock_guard lock(mutex);
    // A continuation line belongs to whatever message came before it.
    const bool error = level == GGML_LOG_LEVEL_ERROR || (level == GGML_LOG_LEVEL_CONT && lastWasError);
    // Continuation lines leave the flag alone, so a message's later lines keep the level of its
    // first.
    if (level != GGML_LOG_LEVEL_CONT) lastWasError = level == GGML_LOG_LEVEL_ERROR;
    if (!error) return;
    // Errors after earlier ones are joined with "; " once the trailing newlines and spaces are
    // trimmed.
    if (level == GGML_LOG_LEVEL_ERROR && !loggedError.empty()) {
        while (!loggedError.empty() && (loggedError.back() == '\n' || loggedError.back() == ' ')) loggedError.pop_back();
        loggedError += "; ";
    }
    loggedError += text;
}

} // namespace

void installLogSink()
{
    llama_log_set(sink, nullptr);
    ggml_log_set(sink, nullptr);
}

std::string takeLoggedError()
{
    std::lock_guard lock(mutex);
    std::string text;
    // Line breaks fold into one space; trailing spaces and semicolons are then trimmed.
    for (char c : loggedError) {
        if (c == '\n' || c == '\r') {
            if (!text.empty() && text.back() != ' ') text += ' ';
        } else {
            text += c;
        }
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == ';')) text.pop_back();
    loggedError.clear();
    return text;
}

} // namespace corvane::engine
