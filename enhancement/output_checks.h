#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Pure text checks that judge and clean the fields of the model's five-field reply against the
// user's own prompt. Every function is pure and reentrant (the patterns are compiled once per
// process and only read afterwards). Lengths and positions count UTF-16 code units. Functions
// that are private to the checks in spirit are in `checks_detail` so that tests and the fuzzer
// can reach them. How much an enhanced text was edited is measured by dialogs/edit_size.h.
namespace corvane {

// Every placeholder ("{{topic}}", "[AUDIENCE]") of the text, distinct, in order of first appearance.
QStringList placeholdersIn(const QString &text);

// The first 30 characters of the material pasted after the prompt's first line, when that
// material (trimmed) holds at least 40 characters; none otherwise.
std::optional<QString> embeddedBlock(const QString &prompt);

// A short prompt (under 120 characters trimmed) without embedded material.
bool promptCarriesNoBackground(const QString &prompt);

// One or two words without markup characters and without embedded material.
bool promptIsBarePhrase(const QString &prompt);

// The prompt's first word of three or more letters (only non-letters before it), lower-cased and
// cut to 5 characters; none when the text does not start that way.
std::optional<QString> leadingStem(const QString &text);

// Whether the task still asks for what the prompt asked: its leading stem, its placeholders and
// its embedded material all survive.
bool taskKeepsIntent(const QString &prompt, const QString &task);

// Removes a "Rewrite the prompt to ask the AI to …" wrapper when what is left is a real task.
QString stripTaskMetaWrapper(const QString &task);

// The field talks about "prompts" while the user's prompt does not.
bool talksAboutPrompting(const QString &field, const QString &prompt);

// Whether the field shares subject matter with the reference text.
bool scaffoldingCoheres(const QString &field, const QString &reference);

// Where the user's input should go when the prompt refers to material it does not hold
// ("{{email}}", "{{text}}"); none otherwise.
std::optional<QString> missingInputSlot(const QString &prompt);

namespace checks_detail {

int letterTokens(const QString &text);
QStringList contentStems(const QString &text); // a set, in order of first appearance
bool inventsSpecifics(const QString &sentence, const QString &prompt);
QString stripInventedSpecifics(const QString &field, const QString &prompt);
QString tidyClause(const QString &field, const QString &prompt);
bool alreadyEndsReady(const QString &text);

} // namespace checks_detail

} // namespace corvane
