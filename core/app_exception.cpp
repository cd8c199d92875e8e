/*
 * Builds the text for the program's exception types. Each toString puts its type name before the
 * message and may add a field or status. what() hands out that text as UTF-8, and describeError
 * turns any stored exception into readable text.
 */
#include "core/app_exception.h"

namespace corvane {

AppException::AppException(QString message, std::optional<QString> userMessage,
                           std::exception_ptr cause)
    : m_message(std::move(message)), m_userMessage(std::move(userMessage)), m_cause(std::move(cause))
{
}

QString AppException::toString() const
{
    return QStringLiteral("AppException: ") + m_message;
}

const char *AppException::what() const noexcept
{
    // The converted bytes are kept in m_what so the returned pointer outlives this call; it stays
    // valid until the next what() on the same object.
    m_what = toString().toUtf8();
    return m_what.constData();
}

QString DatabaseException::toString() const
{
    return QStringLiteral("DatabaseException: ") + message();
}

// The user message is a copy of the internal message, so both read the same.
ValidationException::ValidationException(const QString &message, std::optional<QString> field)
    : AppException(message, message), m_field(std::move(field))
{
}

ValidationException::ValidationException(const QString &message, const QString &userMessage,
                                         std::optional<QString> field)
    : AppException(message, userMessage), m_field(std::move(field))
{
}

QString ValidationException::toString() const
{
    QString text = QStringLiteral("ValidationException: ") + message();
    // Example: message "empty" with field "title" gives "ValidationException: empty (field:
    // title)".
    if (m_field)
        text += QStringLiteral(" (field: ") + *m_field + QLatin1Char(')');
    return text;
}

ApiException::ApiException(QString message, std::optional<QString> userMessage,
                           std::optional<int> status, std::exception_ptr cause)
    : AppException(std::move(message), std::move(userMessage), std::move(cause)), m_status(status)
{
}

QString ApiException::toString() const
{
    QString text = QStringLiteral("ApiException: ") + message();
    if (m_status)
        text += QStringLiteral(" (status: ") + QString::number(*m_status) + QLatin1Char(')');
    return text;
}

QString describeError(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        // Rethrowing lets the catch order choose the text: AppException before std::exception, and
        // anything else becomes "unknown error".
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace corvane
