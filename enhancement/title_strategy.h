#pragma once

#include "dialogs/title_suggester.h"
#include "inference/cancellation_token.h"
#include "inference/llama_engine.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

namespace corvane {

class ModelLoader;

// Proposes a short title for a prompt. UI thread only.
class TitleStrategy {
public:
    virtual ~TitleStrategy() = default;
    // Throws the inference exceptions; InferenceErrorException("model returned an empty title")
    // when nothing usable is left of the reply.
    virtual QCoro::Task<QString> generateTitle(QString content, CancellationToken token) = 0;
};

// Names the prompt with the local model under a one-line grammar. Keeps no state.
class LocalTitleStrategy : public TitleStrategy {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{30000};

    // `loader` and `runner` are not owned and must outlive the strategy.
    LocalTitleStrategy(ModelLoader *loader, InferenceRunner *runner,
                       std::chrono::milliseconds timeout = defaultTimeout);

    QCoro::Task<QString> generateTitle(QString content, CancellationToken token) override;

private:
    ModelLoader *m_loader;
    InferenceRunner *m_runner;
    std::chrono::milliseconds m_timeout;
};

// Lets the new-prompt dialog ask a title strategy through its own interface.
class StrategyTitleSuggester : public TitleSuggester {
public:
    // `strategy` is not owned and must outlive the suggester.
    explicit StrategyTitleSuggester(TitleStrategy *strategy) : m_strategy(strategy) {}
    QCoro::Task<QString> generateTitle(QString text, CancellationToken token) override;

private:
    TitleStrategy *m_strategy;
};

} // namespace corvane
