/*
 * Generates a prompt's title with the local model: LocalTitleStrategy borrows a loaded model from
 * the loader, runs that model's title system text and the framed content under the one-line title
 * grammar, then normalises the reply. StrategyTitleSuggester forwards the dialog's requests to
 * whichever strategy it wraps.
 */
#include "enhancement/title_strategy.h"

#include "enhancement/model_prompts.h"
#include "enhancement/title_text.h"
#include "inference/inference_exceptions.h"
#include "inference/model_loader.h"

namespace corvane {

LocalTitleStrategy::LocalTitleStrategy(ModelLoader *loader, InferenceRunner *runner, std::chrono::milliseconds timeout)
    : m_loader(loader), m_runner(runner), m_timeout(timeout)
{
}

QCoro::Task<QString> LocalTitleStrategy::generateTitle(QString content, CancellationToken token)
{
    InferenceRunner *runner = m_runner;
    const auto timeout = m_timeout;
    // The lambda captures runner, timeout, token and content by reference; all live in this
    // coroutine's frame, which stays alive across the co_await.
    const QString reply = co_await m_loader->withLoaded([&](LoadedModel model) -> QCoro::Task<QString> {
        // Chooses the texts by the loaded record's model id; at present every id yields the
        // default set.
        const ModelPrompts &prompts = promptsFor(model.record.modelId);
        return runner->run(token, titleGrammar(), QStringLiteral("root"), model.handle, prompts.titleSystemText,
                           timeout, buildTitleUserPrompt(content));
    });
    QString title = normaliseTitle(reply);
    // An empty result after cleaning becomes an inference error rather than a blank title.
    if (title.isEmpty())
        throw InferenceErrorException(QStringLiteral("model returned an empty title"));
    co_return title;
}

QCoro::Task<QString> StrategyTitleSuggester::generateTitle(QString text, CancellationToken token)
{
    co_return co_await m_strategy->generateTitle(std::move(text), std::move(token));
}

} // namespace corvane
