#pragma once

#include "enhancement/enhancement_failure.h"
#include "enhancement/enhancement_strategy.h"
#include "enhancement/fun_error_messages.h"
#include "inference/cancellation_token.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace corvane {

class TelemetrySink;

enum class ModalPhase { loading, comparison, error };

// How many words a streamed piece adds, given whether the previous piece ended inside a word;
// gives the count (may be -1 when the piece only continues and splits a word) and the new
// mid-word state.
std::pair<int, bool> wordsAddedByToken(const QString &piece, bool midWord);

// The state and flow of one enhancement dialog, apart from its drawing: the attempts, the
// progress, the result or failure, the outcome and every telemetry event. The widget renders it
// and forwards the user's actions. UI thread only; results of an attempt that arrive after the
// session was removed are dropped.
class EnhancementSession : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QString prompt;
        // "manual", "selection", "save_modal", "edit_modal" or "onboarding".
        QString surface;
        // The host offers "open model settings" (only the palette does).
        bool canOpenModelSettings = false;
        EnhancementStrategy *strategy = nullptr; // not owned
        TelemetrySink *telemetry = nullptr;      // not owned; may be null
        // The installed model's id now, or "unknown".
        std::function<QString()> modelId;
    };

    explicit EnhancementSession(Setup setup, QObject *parent = nullptr);
    // Reports the removal (an unresolved result counts as "abandoned") and stops any attempt.
    ~EnhancementSession() override;

    // The first frame: reads the model id, sends "enhance_started" and starts the first attempt.
    void start();
    // Another attempt with the same conversation and token (from the error view).
    void tryAgain();
    // Reports the outcome once, and only while a result is shown; false otherwise.
    bool resolve(const QString &resolution);
    // Cancels the token (once); a running attempt is reported as cancelled.
    void abandon();
    // The user copied the original (false) or the enhanced (true) text.
    void markCopied(bool enhanced);

    ModalPhase phase() const { return m_phase; }
    const QString &prompt() const { return m_setup.prompt; }
    const QString &surface() const { return m_setup.surface; }
    const std::optional<EnhancementResult> &result() const { return m_result; }
    const QString &errorMessage() const { return m_errorMessage; }
    std::optional<int> errorStatus() const { return m_errorStatus; }
    const std::optional<QString> &errorTitle() const { return m_errorTitle; }
    bool showModelSettingsAction() const { return m_showModelSettings; }
    const std::optional<QString> &funMessage() const { return m_funMessage; }
    int wordsWritten() const { return m_wordsWritten; }
    int attemptCount() const { return m_attemptCount; }
    bool resolved() const { return m_resolved; }
    const CancellationToken &token() const { return m_token; }
    // The title the error view shows: the fun message, else the error title, else a fixed one.
    QString errorHeadline() const;

    // Tests: a fixed seed for the fun messages.
    void setFunMessages(FunErrorMessages messages) { m_funMessages = std::move(messages); }

signals:
    // The phase, result or error changed.
    void changed();
    // More words were streamed (only while loading).
    void progressed();
    // A result is shown; the view moves focus to Accept after the next frame.
    void resultShown();
    // A failure is shown; the view moves focus to Try Again after the next frame.
    void failureShown();

private:
    // A stopwatch that runs only while an attempt is in progress, summing over attempts.
    struct AccumulatingTimer {
        QElapsedTimer running;
        qint64 accumulatedMs = 0;
        void start() { running.start(); }
        void stop()
        {
            if (running.isValid())
                accumulatedMs += running.elapsed();
            running.invalidate();
        }
        qint64 elapsedMs() const { return accumulatedMs + (running.isValid() ? running.elapsed() : 0); }
    };

    QCoro::Task<void> runRound();
    void onToken(const QString &piece);
    void showFailure(const EnhanceFailure &failure);
    void showResult(const QString &enhanced);
    void send(const QString &event, const QVariantMap &properties);
    QString currentModelId() const;
    QString outcome() const;

    Setup m_setup;
    EnhanceConversation m_conversation;
    CancellationToken m_token;
    FunErrorMessages m_funMessages;
    ModalPhase m_phase = ModalPhase::loading;
    std::optional<EnhancementResult> m_result;
    QString m_errorMessage;
    std::optional<int> m_errorStatus;
    std::optional<QString> m_errorTitle;
    bool m_showModelSettings = false;
    std::optional<QString> m_funMessage;
    int m_wordsWritten = 0;
    bool m_midWord = false;
    int m_attemptCount = 0;
    qint64 m_timeToFirstTokenMs = 0;
    QElapsedTimer m_openTimer;
    AccumulatingTimer m_inferenceTimer;
    QElapsedTimer m_decisionTimer;
    QString m_modelIdAtStart = QStringLiteral("unknown");
    QString m_modelIdAtResult = QStringLiteral("unknown");
    bool m_resolved = false;
    bool m_copiedOriginal = false;
    bool m_copiedEnhanced = false;
    bool m_removed = false;
    // Shared with the per-token callback, which may outlive this object by a few events.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
