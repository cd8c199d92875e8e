/*
 * Wraps the store's prompt operations in coroutines that return Result values instead of throwing.
 * Writes are first checked with PromptValidator, content before title, and a failed check names
 * the field at fault. The checked call is then awaited on AppDatabase. Any exception it raises is
 * caught and turned into a DatabaseException that carries both a technical message and a short one
 * for the user.
 */
#include "library/prompt_repository.h"

#include "library/prompt_validator.h"

namespace corvane {

namespace {

constexpr qsizetype kMaxGeneratedTitleLength = 50;
const QString kEllipsis = QStringLiteral("...");

// The first failing check, content before title, as the failure to return.
std::optional<ValidationException> validate(const QString &content, const QString &title)
{
    const ValidationResult contentCheck = PromptValidator::validateContent(content);
    if (!contentCheck.isValid)
        return ValidationException(*contentCheck.errorMessage, QStringLiteral("content"));
    const ValidationResult titleCheck = PromptValidator::validateTitle(title);
    if (!titleCheck.isValid)
        return ValidationException(*titleCheck.errorMessage, QStringLiteral("title"));
    return std::nullopt;
}

DatabaseException storeFailure(const QString &what, const QString &userMessage, std::exception_ptr error)
{
    // The technical text is the given prefix followed by describeError's account of the caught
    // exception; the user message is passed on unchanged.
    return DatabaseException(what + describeError(error), userMessage, error);
}

} // namespace

QString PromptRepository::titleFromContent(const QString &content)
{
    // section with 0, 0 yields everything before the first newline, or the whole text when there
    // is none. Trimming also removes a trailing carriage return, so a line of only spaces ends up
    // empty.
    const QString firstLine = content.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (firstLine.isEmpty())
        return QStringLiteral("Untitled");
    if (firstLine.size() <= kMaxGeneratedTitleLength)
        return firstLine;
    // For example, a first line of 60 code units keeps its first 47 (50 minus the 3 of the
    // ellipsis) and then adds "...", giving exactly 50.
    return firstLine.left(kMaxGeneratedTitleLength - kEllipsis.size()) + kEllipsis;
}

QCoro::Task<Result<qint64>> PromptRepository::createPrompt(QString content, QString title,
                                                           std::optional<qint64> folderId)
{
    if (auto invalid = validate(content, title))
        co_return Result<qint64>::failure(std::move(*invalid));
    // Validation ran on the title as given, so an empty title has already passed. A generated
    // title is at most 50 units and so stays within the title limit.
    if (title.isEmpty())
        title = generateTitle(content);
    std::exception_ptr error;
    // Exceptions of any type from the awaited call are captured here and reported after the block,
    // so the task itself never throws.
    try {
        co_return Result<qint64>::success(co_await m_database.createPrompt(title, content, folderId));
    } catch (...) {
        error = std::current_exception();
    }
    co_return Result<qint64>::failure(
        storeFailure(QStringLiteral("Failed to create prompt: "), QStringLiteral("Failed to save prompt"), error));
}

QCoro::Task<Result<bool>> PromptRepository::updatePrompt(Prompt prompt)
{
    if (auto invalid = validate(prompt.content(), prompt.title()))
        co_return Result<bool>::failure(std::move(*invalid));
    std::exception_ptr error;
    try {
        co_return Result<bool>::success(co_await m_database.updatePrompt(prompt));
    } catch (...) {
        error = std::current_exception();
    }
    co_return Result<bool>::failure(storeFailure(QStringLiteral("Failed to update prompt: "),
                                                 QStringLiteral("Failed to update prompt"), error));
}

QCoro::Task<Result<qint64>> PromptRepository::deletePrompt(qint64 id)
{
    std::exception_ptr error;
    try {
        co_return Result<qint64>::success(co_await m_database.deletePrompt(id));
    } catch (...) {
        error = std::current_exception();
    }
    co_return Result<qint64>::failure(storeFailure(QStringLiteral("Failed to delete prompt: "),
                                                   QStringLiteral("Failed to delete prompt"), error));
}

QCoro::Task<Result<Prompt>> PromptRepository::withContent(Prompt prompt)
{
    // A record that already holds its content is returned without asking the store, even if the
    // stored text has changed since.
    if (prompt.holdsContent())
        co_return Result<Prompt>::success(std::move(prompt));
    std::exception_ptr error;
    try {
        std::optional<Prompt> stored = co_await m_database.getPrompt(prompt.id());
        // No row with this id exists any more. This failure carries no underlying exception,
        // unlike a store error.
        if (!stored)
            co_return Result<Prompt>::failure(DatabaseException(
                QStringLiteral("Prompt %1 no longer exists").arg(prompt.id()), QStringLiteral("This prompt no longer exists")));
        co_return Result<Prompt>::success(std::move(*stored));
    } catch (...) {
        error = std::current_exception();
    }
    co_return Result<Prompt>::failure(storeFailure(QStringLiteral("Failed to read prompt: "),
                                                   QStringLiteral("Failed to read prompt"), error));
}

QCoro::Task<VoidResult> PromptRepository::incrementUsage(qint64 id)
{
    std::exception_ptr error;
    try {
        co_await m_database.incrementUsage(id);
        co_return VoidResult::success({});
    } catch (...) {
        error = std::current_exception();
    }
    co_return VoidResult::failure(storeFailure(QStringLiteral("Failed to increment usage: "),
                                               QStringLiteral("Failed to update usage"), error));
}

} // namespace corvane
