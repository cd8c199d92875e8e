#pragma once

#include "enhancement/enhance_fields.h"
#include "inference/cancellation_token.h"
#include "inference/llama_engine.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <variant>
#include <vector>

namespace corvane {

class ModelLoader;

// The user's prompt, the first and only kind of turn of an enhancement conversation.
struct OriginalPromptTurn {
    QString text;
};
using EnhanceTurn = std::variant<OriginalPromptTurn>;

// The turns of one enhancement, owned by the dialog that runs it; the first is always the
// user's prompt.
struct EnhanceConversation {
    std::vector<EnhanceTurn> turns;

    static EnhanceConversation startingWith(QString prompt);
    // The text of the first turn.
    QString originalPrompt() const;
};

// The user's prompt and the enhanced prompt, as the dialog shows them side by side.
struct EnhancementResult {
    QString prompt;
    QString enhanced;

    bool operator==(const EnhancementResult &) const = default;
};

// Turns a prompt into a stronger one. UI thread only.
class EnhancementStrategy {
public:
    virtual ~EnhancementStrategy() = default;
    // One generation. Gives a FinalStep: the enhanced text, or a failure reason when the reply
    // was unusable. Throws the inference exceptions (ModelNotAvailableException,
    // InferenceTimeoutException, CancellationException, engine errors), and
    // EnhanceReplyShapeError for a reply field of the wrong type. `onToken` gets each streamed
    // piece on the UI thread.
    virtual QCoro::Task<EnhanceStep> step(EnhanceConversation conversation, CancellationToken token,
                                          TokenCallback onToken = {}) = 0;
};

// Asks the local model for the five fields under a grammar and checks them against the prompt.
// Keeps no state between steps.
class LocalEnhancementStrategy : public EnhancementStrategy {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{120000};

    // `loader` and `runner` are not owned and must outlive the strategy.
    LocalEnhancementStrategy(ModelLoader *loader, InferenceRunner *runner,
                             std::chrono::milliseconds timeout = defaultTimeout);

    QCoro::Task<EnhanceStep> step(EnhanceConversation conversation, CancellationToken token,
                                  TokenCallback onToken = {}) override;

    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    ModelLoader *m_loader;
    InferenceRunner *m_runner;
    std::chrono::milliseconds m_timeout;
};

} // namespace corvane
