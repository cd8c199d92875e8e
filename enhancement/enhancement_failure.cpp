/*
 * Turns errors raised during enhancement into EnhanceFailure values that carry a technical
 * message, a message for the user, an optional status code and the original exception.
 * mapInferenceException classifies an exception_ptr by rethrowing it. unreadableRoundError covers
 * replies that could not be parsed. The causeIs queries test the stored exception again later, and
 * describeDuration supplies the wording for time limits.
 */
#include "enhancement/enhancement_failure.h"

#include "core/app_exception.h"
#include "inference/inference_exceptions.h"

namespace corvane {

namespace {

// Rethrowing is the only way to test an exception_ptr's type. The catch also matches types derived
// from T, and a null pointer gives false.
template <typename T>
bool holds(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const T &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// what() reports the technical message; the user message and status stay optional.
EnhanceFailure::EnhanceFailure(QString technicalMessage, std::optional<QString> userMessage, std::optional<int> status,
                               std::exception_ptr cause)
    : std::runtime_error(technicalMessage.toStdString()), m_technicalMessage(std::move(technicalMessage)),
      m_userMessage(std::move(userMessage)), m_status(status), m_cause(std::move(cause))
{
}

bool EnhanceFailure::causeIsModelNotAvailable() const
{
    return holds<ModelNotAvailableException>(m_cause);
}

bool EnhanceFailure::causeIsTimeout() const
{
    return holds<InferenceTimeoutException>(m_cause);
}

EnhanceFailure mapInferenceException(std::exception_ptr error)
{
    // Any exception not matched below gets describeError's text and a generic user message, with
    // the original kept as the cause.
    const auto otherwise = [&] {
        return EnhanceFailure(describeError(error), QStringLiteral("Enhancement failed. Please try again."),
                              std::nullopt, error);
    };
    try {
        // The catch clauses are tried in order, so an exception matching several types is mapped
        // by the first one listed. An EnhanceFailure passes through unchanged.
        std::rethrow_exception(error);
    } catch (const EnhanceFailure &failure) {
        return failure;
    } catch (const InferenceErrorException &inference) {
        return EnhanceFailure(inference.message(), QStringLiteral("Local enhancement failed. Please try again."),
                              std::nullopt, error);
    } catch (const InferenceTimeoutException &timeout) {
        // The cast truncates to whole milliseconds for the user text, while the technical text
        // formats the full timeout. The status is 408.
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(timeout.timeout());
        return EnhanceFailure(QStringLiteral("Inference timed out after ") + formatDuration(timeout.timeout()),
                              QStringLiteral("Enhance took longer than ") + describeDuration(limit)
                                  + QStringLiteral(", so Corvane stopped it. A smaller model is faster."),
                              408, error);
    } catch (const CancellationException &) {
        return EnhanceFailure(QStringLiteral("cancelled"), QStringLiteral("Cancelled."), std::nullopt, error);
    } catch (const ModelNotAvailableException &unavailable) {
        return EnhanceFailure(QStringLiteral("Local model not available: ") + toString(unavailable.cause()),
                              QStringLiteral("No local model is available. Open Settings to pick or reinstall one."),
                              std::nullopt, error);
    } catch (...) {
        return otherwise();
    }
}

// The status is 422 and no cause is stored, so both causeIs queries give false for this failure.
EnhanceFailure unreadableRoundError(const QString &reason, bool chatTemplateFallback)
{
    QString technical = QStringLiteral("Enhance response could not be parsed: ") + reason;
    QString user = QStringLiteral("The local model returned something unusable. Try again.");
    if (chatTemplateFallback) {
        technical += QStringLiteral(" (the model's chat template was not recognised; it was prompted as ChatML)");
        user += QStringLiteral(" This model's chat template was not recognised, so it may not follow the "
                               "instructions; another model may work better.");
    }
    return EnhanceFailure(technical, user, 422, nullptr);
}

// The duration is truncated to whole seconds. For example, 500 ms gives "0 seconds", 1000 gives "1
// second", 120000 gives "2 minutes", and 90000 gives "90 seconds" because it is not a whole number
// of minutes.
QString describeDuration(std::chrono::milliseconds duration)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    if (seconds < 60)
        return QString::number(seconds) + (seconds == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
    if (seconds % 60 == 0) {
        const auto minutes = seconds / 60;
        return QString::number(minutes) + (minutes == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
    }
    return QString::number(seconds) + QStringLiteral(" seconds");
}

} // namespace corvane
