/*
 * Builds the user text and the GBNF grammar for the five-field request, then turns the model's
 * reply into the enhanced prompt. parseEnhanceFields cuts the JSON object out of the reply and
 * decodes it, and fieldsOf pulls out the fields. It then repairs or replaces the task and clears
 * fields that do not fit the prompt. assembleEnhancedPrompt joins whatever survives. Failures come
 * back as a reason string, except for a field of the wrong type, which throws.
 */
#include "enhancement/enhance_fields.h"

#include "enhancement/language_detection.h"
#include "enhancement/output_checks.h"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

using namespace Qt::StringLiterals;

// These keys serve both as JSON member names and as EnhanceFieldMap keys, so the grammar, the
// parser and the assembler all use the same spelling.
const QString role = u"role"_s;
const QString context = u"context"_s;
const QString task = u"task"_s;
const QString answerShape = u"answer_shape"_s;
const QString answerQuality = u"answer_quality"_s;

// Copies the five fields of the decoded object; any other key is ignored.
EnhanceFieldMap fieldsOf(const nlohmann::json &object)
{
    EnhanceFieldMap fields;
    for (const QString &name : enhanceFieldNames()) {
        const auto it = object.find(name.toStdString());
        // A missing or null field is left out of the map, and fields.value later reads it as
        // empty. Any other non-string value throws EnhanceReplyShapeError, which passes out
        // through parseEnhanceFields.
        if (it == object.end() || it->is_null())
            continue;
        if (!it->is_string())
            throw EnhanceReplyShapeError("enhance field \"" + name.toStdString() + "\" is not a string");
        fields.insert(name, QString::fromStdString(it->get_ref<const std::string &>()));
    }
    return fields;
}

bool isShortMarkupFragment(const QString &prompt)
{
    return !embeddedBlock(prompt) && checks_detail::letterTokens(prompt) <= 2 && !promptIsBarePhrase(prompt);
}

} // namespace

const QStringList &enhanceFieldNames()
{
    static const QStringList names{role, context, task, answerShape, answerQuality};
    return names;
}

QString buildEnhanceFieldsUserPrompt(const QString &prompt)
{
    return u"Rewrite this prompt.\n\n<<<PROMPT\n"_s + prompt + u"\nPROMPT>>>"_s;
}

QString enhanceFieldsGrammar(const QString &prompt)
{
    QStringList openers;
    // Each opener becomes a quoted GBNF literal, so the role alternation lists them as "opener1" |
    // "opener2" and so on.
    for (const QString &opener : roleOpenersFor(prompt))
        openers.append(u'"' + opener + u'"');
    // The grammar fixes the key order and caps the lengths: 1 to 220 characters after the role
    // opener, 240 for a line field and 700 for the task. Between tokens it allows at most four
    // whitespace characters.
    return uR"(root  ::= "{" ws "\"role\"" ws ":" ws role ws "," ws "\"context\"" ws ":" ws line ws "," ws "\"task\"" ws ":" ws para ws "," ws "\"answer_shape\"" ws ":" ws line ws "," ws "\"answer_quality\"" ws ":" ws line ws "}"
role  ::= "\"" opener char{1,220} "\""
opener ::= )"_s
        + openers.join(u" | "_s)
        + uR"(
line  ::= "\"" char{1,240} "\""
para  ::= "\"" char{1,700} "\""
char  ::= [^"\\\x00-\x1F] | "\\" (["\\bfnrt/] | "u" [0-9a-fA-F]{4})
ws    ::= [ \t\n]{0,4}
)"_s;
}

FinalStep parseEnhanceFields(const QString &reply, const QString &prompt)
{
    // The span runs from the first "{" to the last "}", so any prose around the object is ignored.
    // A reply with no braces, or with "}" before "{", fails as no_json.
    const qsizetype open = reply.indexOf(u'{');
    const qsizetype close = reply.lastIndexOf(u'}');
    if (open < 0 || open >= close)
        return {{}, u"no_json"_s};
    // Parsing with exceptions turned off yields a discarded value on malformed JSON instead of
    // throwing.
    const auto decoded = nlohmann::json::parse(reply.mid(open, close - open + 1).toStdString(), nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object())
        return {{}, u"decode_error"_s};

    EnhanceFieldMap fields = fieldsOf(decoded);
    // An empty context is later dropped by assembleEnhancedPrompt, so this removes the context
    // paragraph.
    if (promptCarriesNoBackground(prompt))
        fields.insert(context, QString());

    QString taskText = fields.value(task).trimmed();
    const QString stripped = stripTaskMetaWrapper(taskText);
    // The stripped task is used only if it still passes taskKeepsIntent; otherwise the model's
    // wording is kept as it was.
    if (stripped != taskText && taskKeepsIntent(prompt, stripped))
        taskText = stripped;
    fields.insert(task, taskText);

    const bool shortMarkup = isShortMarkupFragment(prompt);
    const bool fallBack = !leadingStem(prompt) || shortMarkup || talksAboutPrompting(taskText, prompt)
                          || !taskKeepsIntent(prompt, taskText);
    if (fallBack) {
        // Role, shape and quality are checked against the prompt plus the model's task only when
        // that task itself coheres with the prompt. For a short markup fragment, only the prompt
        // is used.
        const QString reference = !shortMarkup && scaffoldingCoheres(taskText, prompt)
                                      ? prompt + u'\n' + taskText
                                      : prompt;
        // In fallback the user's own trimmed prompt becomes the task and the context is always
        // cleared, while the other three fields survive only if they cohere with the reference.
        fields.insert(task, prompt.trimmed());
        fields.insert(context, QString());
        for (const QString &name : {role, answerShape, answerQuality})
            if (!scaffoldingCoheres(fields.value(name), reference))
                fields.insert(name, QString());
    } else if (promptIsBarePhrase(prompt)) {
        // A bare phrase keeps the model's role, context and shape fields, but its task is replaced
        // by the prompt itself.
        fields.insert(task, prompt.trimmed());
    }

    const QString assembled = assembleEnhancedPrompt(fields, prompt);
    if (assembled.isEmpty())
        return {{}, u"empty_fields"_s};
    return {assembled, std::nullopt};
}

QString assembleEnhancedPrompt(const EnhanceFieldMap &fields, const QString &prompt)
{
    QStringList paragraphs;
    for (const QString &name : enhanceFieldNames()) {
        // Each value is trimmed, then stripInventedSpecifics runs before tidyClause, and empty
        // results are skipped. A field cleaned down to nothing therefore adds no blank paragraph.
        QString value = fields.value(name).trimmed();
        value = checks_detail::stripInventedSpecifics(value, prompt);
        value = checks_detail::tidyClause(value, prompt);
        if (!value.isEmpty())
            paragraphs.append(value);
    }
    if (paragraphs.isEmpty())
        return {};
    QString text = paragraphs.join(u"\n\n"_s);

    QStringList missing;
    // Placeholders from the prompt that the cleaned text lost are appended, one per line, as a
    // final paragraph.
    for (const QString &placeholder : placeholdersIn(prompt))
        if (!text.contains(placeholder))
            missing.append(placeholder);
    if (!missing.isEmpty())
        text += u"\n\n"_s + missing.join(u'\n');

    // The input slot is added only when missingInputSlot gives one and the text does not already
    // end ready for input.
    if (const auto slot = missingInputSlot(prompt); slot && !checks_detail::alreadyEndsReady(text))
        text += u"\n\n"_s + *slot;
    return text;
}

} // namespace corvane
