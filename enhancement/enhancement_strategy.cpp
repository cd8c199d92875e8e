/*
 * Runs one local enhancement step. It builds or reads a one-turn conversation holding the user's
 * prompt, and while the loader holds a model it streams a grammar-constrained reply through the
 * runner. It then parses that reply into an EnhanceStep checked against the prompt, and records
 * whether the model used a fallback chat template.
 */
#include "enhancement/enhancement_strategy.h"

#include "enhancement/model_prompts.h"
#include "inference/model_loader.h"

namespace corvane {

EnhanceConversation EnhanceConversation::startingWith(QString prompt)
{
    return {{OriginalPromptTurn{std::move(prompt)}}};
}

QString EnhanceConversation::originalPrompt() const
{
    // An empty conversation gives an empty prompt instead of reading a missing front turn.
    if (turns.empty())
        return {};
    return std::get<OriginalPromptTurn>(turns.front()).text;
}

LocalEnhancementStrategy::LocalEnhancementStrategy(ModelLoader *loader, InferenceRunner *runner,
                                                   std::chrono::milliseconds timeout)
    : m_loader(loader), m_runner(runner), m_timeout(timeout)
{
}

QCoro::Task<EnhanceStep> LocalEnhancementStrategy::step(EnhanceConversation conversation, CancellationToken token,
                                                        TokenCallback onToken)
{
    const QString prompt = conversation.originalPrompt();
    // The lambda below captures these locals by reference; they live in the coroutine frame, which
    // persists across the co_await.
    InferenceRunner *runner = m_runner;
    const auto timeout = m_timeout;
    bool chatTemplateFallback = false;
    const QString reply = co_await m_loader->withLoaded(
        [&](LoadedModel model) -> QCoro::Task<QString> {
            // Set inside the callback because the model handle is only reached there; a null
            // handle counts as no fallback.
            chatTemplateFallback = model.handle && model.handle->usesFallbackTemplate();
            const ModelPrompts &prompts = promptsFor(model.record.modelId);
            return runner->run(token, enhanceFieldsGrammar(prompt), QStringLiteral("root"), model.handle,
                               prompts.enhancementSystemText, timeout, buildEnhanceFieldsUserPrompt(prompt),
                               onToken);
        });
    // The fallback flag is attached after parsing, so the step carries it whatever the parse
    // produced.
    EnhanceStep step = parseEnhanceFields(reply, prompt);
    step.chatTemplateFallback = chatTemplateFallback;
    co_return step;
}

} // namespace corvane
