#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace corvane {

// A failed enhancement attempt as the dialog shows and reports it. Thrown as an exception it
// passes through mapInferenceException unchanged.
class EnhanceFailure : public std::runtime_error {
public:
    EnhanceFailure(QString technicalMessage, std::optional<QString> userMessage, std::optional<int> status,
                   std::exception_ptr cause);

    const QString &technicalMessage() const { return m_technicalMessage; }
    const std::optional<QString> &userMessage() const { return m_userMessage; }
    // 408 for a time-out, 422 for an unreadable reply, none otherwise.
    std::optional<int> status() const { return m_status; }
    std::exception_ptr cause() const { return m_cause; }
    bool causeIsModelNotAvailable() const;
    bool causeIsTimeout() const;

private:
    QString m_technicalMessage;
    std::optional<QString> m_userMessage;
    std::optional<int> m_status;
    std::exception_ptr m_cause;
};

// Turns any error of an attempt into the failure the dialog shows. The engine's own errors
// (EngineException: a refused request, a helper that died) count as "anything else".
EnhanceFailure mapInferenceException(std::exception_ptr error);

// The failure for a reply the parser could not use ("no_json", "decode_error", "empty_fields").
// `chatTemplateFallback`: the model was prompted as ChatML because its own chat template was not
// recognised, which both texts then name as a likely cause.
EnhanceFailure unreadableRoundError(const QString &reason, bool chatTemplateFallback = false);

// "1 second", "90 seconds", "2 minutes": whole seconds, as whole minutes when they divide evenly.
QString describeDuration(std::chrono::milliseconds duration);

} // namespace corvane
