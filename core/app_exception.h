#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace corvane {

// Base of the application's expected failures. Carried inside a Result's Failure, and also
// throwable. `cause` keeps the underlying error that was caught (may be null).
class AppException : public std::exception {
public:
    AppException(QString message, std::optional<QString> userMessage = std::nullopt,
                 std::exception_ptr cause = nullptr);

    const QString &message() const { return m_message; }
    const std::optional<QString> &userMessage() const { return m_userMessage; }
    std::exception_ptr cause() const { return m_cause; }

    // The text form used in logs and in a Failure's text form.
    virtual QString toString() const;
    const char *what() const noexcept override;

private:
    QString m_message;
    std::optional<QString> m_userMessage;
    std::exception_ptr m_cause;
    mutable QByteArray m_what;
};

class DatabaseException : public AppException {
public:
    using AppException::AppException;
    QString toString() const override;
};

class ValidationException : public AppException {
public:
    // Validation failures show the same text to logs and users.
    explicit ValidationException(const QString &message, std::optional<QString> field = std::nullopt);
    // A failure whose text for users differs from the logged one.
    ValidationException(const QString &message, const QString &userMessage, std::optional<QString> field);
    const std::optional<QString> &field() const { return m_field; }
    QString toString() const override;

private:
    std::optional<QString> m_field;
};

class ApiException : public AppException {
public:
    ApiException(QString message, std::optional<QString> userMessage = std::nullopt,
                 std::optional<int> status = std::nullopt, std::exception_ptr cause = nullptr);
    const std::optional<int> &status() const { return m_status; }
    QString toString() const override;

private:
    std::optional<int> m_status;
};

// The text of any caught error: an AppException's text form, a std::exception's what(),
// or a fixed text for anything else. Used where a message says "followed by the error".
QString describeError(std::exception_ptr error);

} // namespace corvane
