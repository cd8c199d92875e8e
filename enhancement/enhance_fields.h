#pragma once

#include <QMap>
#include <QString>

#include <optional>
#include <stdexcept>

// The five-field exchange with the model: the user text and the grammar sent for a prompt, and
// the parsing, checking and assembling of the reply. Pure functions.
namespace corvane {

// The result of one enhancement step. The only kind of step there is: success carries the
// enhanced text and no reason; failure carries an empty text and one of the reasons
// "no_json", "decode_error" or "empty_fields".
struct FinalStep {
    QString text;
    std::optional<QString> failureReason;
    // The model's own chat template was not recognised and its prompt was formatted as ChatML,
    // which it may not follow: worth saying when its reply is unusable.
    bool chatTemplateFallback = false;

    bool operator==(const FinalStep &) const = default;
};
using EnhanceStep = FinalStep;

// Field name ("role", "context", "task", "answer_shape", "answer_quality") to value; a field that
// is not in the map is absent.
using EnhanceFieldMap = QMap<QString, QString>;

// The reply's object holds one of the five fields with a value that is neither a string nor null.
class EnhanceReplyShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The field names in the order the reply gives them and the enhanced prompt uses them.
const QStringList &enhanceFieldNames();

// "Rewrite this prompt.\n\n<<<PROMPT\n" + prompt (as given, untrimmed) + "\nPROMPT>>>".
QString buildEnhanceFieldsUserPrompt(const QString &prompt);

// The GBNF grammar that forces one JSON object with the five fields, its role opening with the
// role openers of the prompt's languages.
QString enhanceFieldsGrammar(const QString &prompt);

// Parses the model's whole reply, checks each field against the prompt and assembles the
// result. Unusable replies give a failure reason; throws EnhanceReplyShapeError only for a field
// of the wrong JSON type.
FinalStep parseEnhanceFields(const QString &reply, const QString &prompt);

// Joins the cleaned, non-empty fields into the enhanced prompt, with the prompt's missing
// placeholders and input slot appended; empty when no field is left.
QString assembleEnhancedPrompt(const EnhanceFieldMap &fields, const QString &prompt);

} // namespace corvane
