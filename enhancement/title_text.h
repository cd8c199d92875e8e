#pragma once

#include <QString>

// The texts of title generation: what the model is told and how its reply becomes a title.
// Pure functions.
namespace corvane {

// The user text: the content between PROMPT markers, framed as data to be named.
QString buildTitleUserPrompt(const QString &content);

// The grammar that keeps the reply to one line of 1 to 48 characters.
const QString &titleGrammar();

// Removes chat-template markers that models leak into their text, then trims.
QString stripControlTokens(const QString &text);

// The first usable line of the reply, cleaned of list markers, emphasis, preambles, quotes and
// trailing punctuation, at most 50 characters; empty when no line is usable.
QString normaliseTitle(const QString &reply);

} // namespace corvane
