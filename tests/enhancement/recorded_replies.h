#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// Replies in the shape the five-field grammar makes the model write, shared by the parser tests
// and the tests that have the real engine write them.
namespace corvane::testing {

inline QString fiveFieldReply(const QString &role, const QString &context, const QString &task,
                              const QString &shape, const QString &quality)
{
    nlohmann::ordered_json object;
    object["role"] = role.toStdString();
    object["context"] = context.toStdString();
    object["task"] = task.toStdString();
    object["answer_shape"] = shape.toStdString();
    object["answer_quality"] = quality.toStdString();
    return QString::fromStdString(object.dump());
}

inline const QString managerPrompt = QStringLiteral("Summarise this email for my manager");
inline const QString managerReply =
    fiveFieldReply(QStringLiteral("You are an experienced executive assistant who summarises email threads."),
                   QStringLiteral("The manager is busy."),
                   QStringLiteral("Summarise this email for my manager in three bullet points"),
                   QStringLiteral("Three bullet points, each one line, followed by a one-line recommendation"),
                   QStringLiteral("A good summary keeps every decision and deadline the email mentions..."));
inline const QString managerEnhanced =
    QStringLiteral("You are an experienced executive assistant who summarises email threads.\n\n"
                   "Summarise this email for my manager in three bullet points.\n\n"
                   "Three bullet points, each one line, followed by a one-line recommendation.\n\n"
                   "A good summary keeps every decision and deadline the email mentions.\n\n"
                   "{{email}}");

// Every field of this reply invents a number the prompt does not hold.
inline const QString inventingPrompt = QStringLiteral("Write about dogs and cats for kids");
inline const QString inventingReply =
    fiveFieldReply(QStringLiteral("You are a writer of 500 words."), QStringLiteral("Kids like 3 pets."),
                   QStringLiteral("Write 300 words about dogs and cats for kids."), QStringLiteral("Use 5 sections."),
                   QStringLiteral("Add 2 jokes."));

} // namespace corvane::testing
