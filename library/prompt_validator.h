#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Outcome of one validation rule.
struct ValidationResult {
    bool isValid = true;
    std::optional<QString> errorMessage; // set when invalid

    static const ValidationResult valid; // the one shared valid result, without a message
    static ValidationResult invalid(QString message) { return {false, std::move(message)}; }

    bool operator==(const ValidationResult &) const = default;
};

// Stateless checks of user input before a prompt is written. Lengths are UTF-16 code units
// (QString::size()); "white space" is what QString::trimmed() removes.
class PromptValidator {
public:
    static constexpr qsizetype kMaxTitleLength = 200;
    static constexpr qsizetype kMaxContentLength = 50000;

    // At most 200 code units, counted untrimmed; an empty title is valid.
    static ValidationResult validateTitle(const QString &title);
    // Not blank after trimming, and at most 50000 code units untrimmed.
    static ValidationResult validateContent(const QString &content);
};

} // namespace corvane
