/*
 * Builds the text forms of the inference exceptions, each a fixed prefix joined to the exception's
 * fields. what() stores the UTF-8 bytes of toString() in the object and returns a pointer into
 * them. Durations are rendered by formatDuration and causes by the free toString overload.
 */
#include "inference/inference_exceptions.h"

namespace corvane {

const char *InferenceException::what() const noexcept
{
    // The pointer stays valid until the object is destroyed or what() is called on it again, which
    // reassigns the buffer.
    m_what = toString().toUtf8();
    return m_what.constData();
}

QString CancellationException::toString() const
{
    return QStringLiteral("CancellationException");
}

QString formatDuration(std::chrono::microseconds duration)
{
    using namespace std::chrono;
    // The sign is removed first so that / and % work on a nonnegative count; C++ gives negative
    // remainders for negative operands.
    const bool negative = duration.count() < 0;
    const qint64 total = negative ? -duration.count() : duration.count();
    const qint64 micros = total % 1'000'000;
    const qint64 seconds = total / 1'000'000;
    // 120 000 000 µs gives "0:02:00.000000" and -1 500 000 µs gives "-0:00:01.500000"; hours are
    // neither padded nor wrapped, so 90 000 s gives "25:00:00.000000".
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

QString InferenceTimeoutException::toString() const
{
    return QStringLiteral("InferenceTimeoutException(timeout=") + formatDuration(m_timeout)
        + QLatin1Char(')');
}

QString InferenceErrorException::toString() const
{
    return QStringLiteral("InferenceErrorException: ") + m_message;
}

QString EngineProcessException::toString() const
{
    return QStringLiteral("EngineProcessException: ") + message();
}

QString EngineErrorException::toString() const
{
    // ModelLoadException overrides this, so its "load" kind never shows in its own text.
    return QStringLiteral("EngineErrorException(") + m_kind + QStringLiteral("): ") + message();
}

QString ModelLoadException::toString() const
{
    return QStringLiteral("ModelLoadException: ") + message();
}

QString toString(ModelNotAvailableCause cause)
{
    switch (cause) {
    case ModelNotAvailableCause::notInstalled:
        return QStringLiteral("ModelNotAvailableCause.notInstalled");
    case ModelNotAvailableCause::missing:
        return QStringLiteral("ModelNotAvailableCause.missing");
    case ModelNotAvailableCause::sizeMismatch:
        return QStringLiteral("ModelNotAvailableCause.sizeMismatch");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, and
    // gives an empty string.
    return {};
}

QString ModelNotAvailableException::toString() const
{
    // An absent lastKnown prints the word null.
    return QStringLiteral("ModelNotAvailableException(cause: ") + corvane::toString(m_cause)
        + QStringLiteral(", lastKnown: ")
        + (m_lastKnown ? m_lastKnown->modelId : QStringLiteral("null")) + QLatin1Char(')');
}

QString PendingInferenceEngineException::toString() const
{
    return QStringLiteral("The local inference engine is not wired into this build.");
}

} // namespace corvane
