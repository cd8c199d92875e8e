#pragma once

#include "core/installed_model.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace corvane {

// Every failure of the local model reaches callers as one of these, thrown through co_await.
// Plain values; toString() is the fixed text form used in logs, what() is the same text in UTF-8.
class InferenceException : public std::exception {
public:
    virtual QString toString() const = 0;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

class CancellationException : public InferenceException {
public:
    QString toString() const override;
};

class InferenceTimeoutException : public InferenceException {
public:
    explicit InferenceTimeoutException(std::chrono::microseconds timeout) : m_timeout(timeout) {}
    // The limit that ran out.
    std::chrono::microseconds timeout() const { return m_timeout; }
    // "InferenceTimeoutException(timeout=0:02:00.000000)".
    QString toString() const override;

private:
    std::chrono::microseconds m_timeout;
};

// A duration as hours, two-digit minutes and seconds, and six-digit microseconds: "0:02:00.000000".
QString formatDuration(std::chrono::microseconds duration);

// Raised by the application itself when a generation gave nothing usable where something was
// required; the engine's own failures are the EngineException family below.
class InferenceErrorException : public InferenceException {
public:
    explicit InferenceErrorException(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    // "InferenceErrorException: " + message.
    QString toString() const override;

private:
    QString m_message;
};

// A failure of the inference engine itself: the helper process or a request it refused. Callers
// that tell failures apart treat these as unexpected errors.
class EngineException : public InferenceException {
public:
    // The helper's message, or ours when the process failed.
    const QString &message() const { return m_message; }

protected:
    explicit EngineException(QString message) : m_message(std::move(message)) {}

private:
    QString m_message;
};

// The helper process could not be started, or ended while work was pending on it.
class EngineProcessException : public EngineException {
public:
    // For a generation: whether it had given any text before the helper ended (unknown for
    // anything else). A generation that gave none has done nothing and may be run again.
    enum class Reply { unknown, none, some };
    explicit EngineProcessException(QString message, Reply reply = Reply::unknown)
        : EngineException(std::move(message)), m_reply(reply)
    {
    }
    Reply reply() const { return m_reply; }
    // "EngineProcessException: " + message.
    QString toString() const override;

private:
    Reply m_reply;
};

// The helper refused a request; `kind` is its error kind ("grammar", "context", "decode",
// "template", "busy", "runtime", …).
class EngineErrorException : public EngineException {
public:
    EngineErrorException(QString kind, QString message) : EngineException(std::move(message)), m_kind(std::move(kind)) {}
    const QString &kind() const { return m_kind; }
    // "EngineErrorException(" + kind + "): " + message.
    QString toString() const override;

private:
    QString m_kind;
};

// The helper could not load the model file (missing, not a GGUF, corrupt, unsupported);
// the message is the helper's own.
class ModelLoadException : public EngineErrorException {
public:
    explicit ModelLoadException(QString message) : EngineErrorException(QStringLiteral("load"), std::move(message)) {}
    // "ModelLoadException: " + message.
    QString toString() const override;
};

enum class ModelNotAvailableCause { notInstalled, missing, sizeMismatch };

// "ModelNotAvailableCause.missing".
QString toString(ModelNotAvailableCause cause);

class ModelNotAvailableException : public InferenceException {
public:
    ModelNotAvailableException(ModelNotAvailableCause cause, std::optional<InstalledModel> lastKnown)
        : m_cause(cause), m_lastKnown(std::move(lastKnown))
    {
    }
    ModelNotAvailableCause cause() const { return m_cause; }
    const std::optional<InstalledModel> &lastKnown() const { return m_lastKnown; }
    // "ModelNotAvailableException(cause: ModelNotAvailableCause.missing, lastKnown: <model id or null>)".
    QString toString() const override;

private:
    ModelNotAvailableCause m_cause;
    std::optional<InstalledModel> m_lastKnown;
};

// Raised by the placeholder runner of a build without a usable inference engine.
class PendingInferenceEngineException : public InferenceException {
public:
    QString toString() const override;
};

} // namespace corvane
