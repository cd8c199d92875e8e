/*
 * Runs the attempts of one enhancement and keeps the state the dialog draws: the phase, the word
 * count while the model streams, and either the result or the failure texts. start and tryAgain
 * launch runRound as a detached coroutine. runRound resets the error state, awaits the strategy's
 * step while onToken counts the streamed words, then shows a result or a failure and emits changed
 * followed by resultShown or failureShown. resolve reports the user's decision once, and abandon
 * cancels the token so a running round drops its outcome. Telemetry goes to the optional sink at
 * each of these points.
 */
#include "enhancement/enhancement_session.h"

#include "core/async.h"
#include "core/telemetry.h"
#include "dialogs/edit_size.h"

#include <QPointer>
#include <QRegularExpression>

namespace corvane {

namespace {

const QRegularExpression &whitespaceRun()
{
    static const QRegularExpression run(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return run;
}

int outputTokenCount(const QString &text)
{
    const QString trimmed = text.trimmed();
    // For example, "  a b  c " trims to "a b  c" and splits into 3 words; an empty or all-space
    // text gives 0.
    return trimmed.isEmpty() ? 0 : static_cast<int>(trimmed.split(whitespaceRun()).size());
}

} // namespace

std::pair<int, bool> wordsAddedByToken(const QString &piece, bool midWord)
{
    // An empty piece adds no words and leaves the word state as it was.
    if (piece.isEmpty())
        return {0, midWord};
    const int parts = static_cast<int>(piece.split(whitespaceRun(), Qt::SkipEmptyParts).size());
    // A piece made only of whitespace adds nothing but ends any word in progress.
    if (parts == 0)
        return {0, false};
    int count = parts;
    // A word carried over from the previous piece is not counted twice. For example, with midWord
    // true, "ing fast" has 2 parts but adds 1, and ends mid-word, giving {1, true}.
    if (midWord && !piece.front().isSpace())
        --count;
    return {count, !piece.back().isSpace()};
}

EnhancementSession::EnhancementSession(Setup setup, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_conversation(EnhanceConversation::startingWith(m_setup.prompt))
{
    m_openTimer.start();
}

EnhancementSession::~EnhancementSession()
{
    *m_alive = false;
    // resolve sends "abandoned" only when a result is shown and has not been resolved yet. abandon
    // then cancels a round that is still loading.
    resolve(QStringLiteral("abandoned"));
    abandon();
    // runRound checks this after its await and returns without touching the session.
    m_removed = true;
}

QString EnhancementSession::currentModelId() const
{
    return m_setup.modelId ? m_setup.modelId() : QStringLiteral("unknown");
}

void EnhancementSession::send(const QString &event, const QVariantMap &properties)
{
    if (m_setup.telemetry)
        m_setup.telemetry->track(event, properties);
}

void EnhancementSession::start()
{
    // Kept so that a later cancel event names the model the attempt started with.
    m_modelIdAtStart = currentModelId();
    send(QStringLiteral("enhance_started"), {{QStringLiteral("model_id"), m_modelIdAtStart}});
    startDetached(runRound());
}

void EnhancementSession::tryAgain()
{
    // Refused outside the error phase or after an abandon. A second click on Try Again finds the
    // phase already set to loading.
    if (m_phase != ModalPhase::error || m_token.isCancelled())
        return;
    startDetached(runRound());
}

QCoro::Task<void> EnhancementSession::runRound()
{
    QPointer<EnhancementSession> self(this);
    // Reset and announced before the await, so the dialog shows the loading page while the model
    // writes.
    m_phase = ModalPhase::loading;
    m_errorMessage.clear();
    m_errorStatus.reset();
    m_errorTitle.reset();
    m_showModelSettings = false;
    emit changed();

    // Counts every round, retries included, and is reported as round_count.
    ++m_attemptCount;
    m_inferenceTimer.start();
    std::optional<EnhanceStep> step;
    std::optional<EnhanceFailure> failure;
    const CancellationToken token = m_token;
    // The stream callback checks this flag before touching the session, so pieces that arrive
    // after destruction has begun are dropped.
    std::weak_ptr<bool> alive = m_alive;
    try {
        step = co_await m_setup.strategy->step(m_conversation, token, [this, alive](const QString &piece) {
            if (auto still = alive.lock(); still && *still)
                onToken(piece);
        });
    } catch (...) {
        // Every exception, including an EnhanceFailure thrown by the strategy, goes through
        // mapInferenceException.
        failure = mapInferenceException(std::current_exception());
    }
    // If the session is gone, being destroyed or abandoned, the round ends here: no state change
    // and no telemetry.
    if (!self || m_removed || token.isCancelled())
        co_return;
    m_inferenceTimer.stop();

    // A step the parser could not use counts as a failure, and it also sends its own
    // parse-fallback event.
    if (step && step->failureReason) {
        send(QStringLiteral("enhance_step_parse_fallback"),
             {{QStringLiteral("model_id"), currentModelId()}, {QStringLiteral("reason"), *step->failureReason}});
        showFailure(unreadableRoundError(*step->failureReason, step->chatTemplateFallback));
    } else if (step) {
        showResult(step->text);
    } else {
        showFailure(*failure);
    }
}

void EnhancementSession::onToken(const QString &piece)
{
    if (m_timeToFirstTokenMs == 0)
        m_timeToFirstTokenMs = m_inferenceTimer.elapsedMs();
    const auto [count, midWord] = wordsAddedByToken(piece, m_midWord);
    m_wordsWritten += count;
    m_midWord = midWord;
    // Progress is signalled only while loading, so a stray piece after the result leaves the
    // comparison page alone.
    if (m_phase == ModalPhase::loading)
        emit progressed();
}

void EnhancementSession::showResult(const QString &enhanced)
{
    m_modelIdAtResult = currentModelId();
    m_result = EnhancementResult{m_setup.prompt, enhanced};
    send(QStringLiteral("enhance_completed"),
         {{QStringLiteral("model_id"), m_modelIdAtResult},
          {QStringLiteral("elapsed_ms"), m_openTimer.elapsed()},
          {QStringLiteral("output_token_count"), outputTokenCount(enhanced)},
          {QStringLiteral("inference_ms"), m_inferenceTimer.elapsedMs()},
          {QStringLiteral("ttft_ms"), m_timeToFirstTokenMs},
          {QStringLiteral("outcome"), outcome()},
          {QStringLiteral("round_count"), m_attemptCount}});
    // Measures from the moment the result appears until resolve, reported as decision_ms.
    m_decisionTimer.start();
    m_phase = ModalPhase::comparison;
    emit changed();
    emit resultShown();
}

void EnhancementSession::showFailure(const EnhanceFailure &failure)
{
    QString category = QStringLiteral("inference_error");
    // The status picks the category: 408 gives "timeout", 422 gives "unreadable_output", and
    // anything else gives "inference_error".
    if (failure.status() == 408)
        category = QStringLiteral("timeout");
    else if (failure.status() == 422)
        category = QStringLiteral("unreadable_output");
    send(QStringLiteral("enhance_failed"), {{QStringLiteral("model_id"), currentModelId()},
                                            {QStringLiteral("category"), category},
                                            {QStringLiteral("elapsed_ms"), m_openTimer.elapsed()}});

    m_phase = ModalPhase::error;
    // The user-facing text is preferred; the technical message is shown only when there is none.
    m_errorMessage = failure.userMessage().value_or(failure.technicalMessage());
    m_errorStatus = failure.status();
    m_errorTitle.reset();
    if (failure.causeIsModelNotAvailable())
        m_errorTitle = QStringLiteral("No local model available");
    // Offered only when the host can open model settings and the cause is a missing model or a
    // time-out.
    m_showModelSettings =
        m_setup.canOpenModelSettings && (failure.causeIsModelNotAvailable() || failure.causeIsTimeout());
    m_funMessage.reset();
    // A fun message is drawn only when there is no fixed title, so errorHeadline shows either the
    // fun message or the fixed title. The generic headline is what remains when neither is set.
    if (!m_errorTitle)
        m_funMessage = m_funMessages.getNext();
    emit changed();
    emit failureShown();
}

QString EnhancementSession::errorHeadline() const
{
    if (m_funMessage)
        return *m_funMessage;
    if (m_errorTitle)
        return *m_errorTitle;
    return QStringLiteral("Something went wrong");
}

QString EnhancementSession::outcome() const
{
    if (!m_result)
        return QStringLiteral("unchanged");
    // sameWords decides, so an enhancement that the comparison treats as the same words as the
    // prompt is reported as "unchanged".
    return sameWords(m_result->enhanced, m_result->prompt) ? QStringLiteral("unchanged") : QStringLiteral("enhanced");
}

bool EnhancementSession::resolve(const QString &resolution)
{
    // Succeeds once, and only with a result on screen. Calls in the loading or error phase, and
    // repeated calls, return false and send nothing.
    if (m_phase != ModalPhase::comparison || m_resolved)
        return false;
    m_resolved = true;
    send(QStringLiteral("enhance_resolved"), {{QStringLiteral("model_id"), m_modelIdAtResult},
                                              {QStringLiteral("resolution"), resolution},
                                              {QStringLiteral("surface"), m_setup.surface},
                                              {QStringLiteral("outcome"), outcome()},
                                              {QStringLiteral("round_count"), m_attemptCount},
                                              {QStringLiteral("decision_ms"), m_decisionTimer.elapsed()},
                                              {QStringLiteral("copied_original"), m_copiedOriginal},
                                              {QStringLiteral("copied_enhanced"), m_copiedEnhanced}});
    return true;
}

void EnhancementSession::abandon()
{
    // The cancelled token makes repeat calls do nothing. The cancel event is sent only if a round
    // was still loading.
    if (m_token.isCancelled())
        return;
    m_token.cancel();
    if (m_phase == ModalPhase::loading && m_attemptCount >= 1) {
        send(QStringLiteral("enhance_cancelled"), {{QStringLiteral("model_id"), m_modelIdAtStart},
                                                   {QStringLiteral("elapsed_ms"), m_openTimer.elapsed()},
                                                   {QStringLiteral("inference_ms"), m_inferenceTimer.elapsedMs()},
                                                   {QStringLiteral("ttft_ms"), m_timeToFirstTokenMs},
                                                   {QStringLiteral("round_count"), m_attemptCount}});
    }
}

void EnhancementSession::markCopied(bool enhanced)
{
    (enhanced ? m_copiedEnhanced : m_copiedOriginal) = true;
}

} // namespace corvane
