/*
 * Applies PromptValidator's limits, returning either the shared valid result or an invalid one
 * with a message for the user.
 */
#include "library/prompt_validator.h"

namespace corvane {

const ValidationResult ValidationResult::valid{};

ValidationResult PromptValidator::validateTitle(const QString &title)
{
    if (title.size() > kMaxTitleLength)
        return ValidationResult::invalid(QStringLiteral("Title must be 200 characters or less"));
    return ValidationResult::valid;
}

ValidationResult PromptValidator::validateContent(const QString &content)
{
    // Blankness is tested before length, so content of 60000 spaces reports "cannot be empty"
    // rather than "too long".
    if (content.trimmed().isEmpty())
        return ValidationResult::invalid(QStringLiteral("Content cannot be empty"));
    if (content.size() > kMaxContentLength)
        return ValidationResult::invalid(QStringLiteral("Content must be 50000 characters or less"));
    return ValidationResult::valid;
}

} // namespace corvane
