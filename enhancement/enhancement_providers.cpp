/*
 * Creates the enhancement subsystem's objects on first request and returns the same object on
 * every later call. Both local strategies get the inference values' model loader and the runner
 * from runner(); when the inference values offer no runner, they share one PendingInferenceRunner
 * made here. The title suggester wraps the title strategy, and the view factory keeps a pointer
 * back to this object for the strategy, the sink and the model id.
 */
#include "enhancement/enhancement_providers.h"

#include "inference/inference_providers.h"

namespace corvane {

EnhancementProviders::EnhancementProviders(InferenceProviders *inference, TelemetrySink *telemetry,
                                           InstalledModelSource installedModel, QObject *parent)
    : QObject(parent), m_inference(inference), m_telemetry(telemetry), m_installedModel(std::move(installedModel))
{
}

EnhancementProviders::~EnhancementProviders() = default;

InferenceRunner *EnhancementProviders::runner()
{
    // The real runner is requested on every call; the pending runner is made once and then reused.
    if (InferenceRunner *real = m_inference->inferenceRunnerProvider())
        return real;
    if (!m_pendingRunner)
        m_pendingRunner = std::make_unique<PendingInferenceRunner>();
    return m_pendingRunner.get();
}

EnhancementStrategy *EnhancementProviders::enhancementStrategyProvider()
{
    if (!m_enhancementStrategy)
        m_enhancementStrategy = std::make_unique<LocalEnhancementStrategy>(m_inference->modelLoaderProvider(), runner());
    return m_enhancementStrategy.get();
}

TitleStrategy *EnhancementProviders::titleStrategyProvider()
{
    if (!m_titleStrategy)
        m_titleStrategy = std::make_unique<LocalTitleStrategy>(m_inference->modelLoaderProvider(), runner());
    return m_titleStrategy.get();
}

TitleSuggester *EnhancementProviders::titleSuggesterProvider()
{
    if (!m_titleSuggester)
        m_titleSuggester = std::make_unique<StrategyTitleSuggester>(titleStrategyProvider());
    return m_titleSuggester.get();
}

EnhancementViewFactory *EnhancementProviders::enhancementViewFactoryProvider()
{
    if (!m_viewFactory)
        m_viewFactory = std::make_unique<EnhancementModalFactory>(this);
    return m_viewFactory.get();
}

QString EnhancementProviders::installedModelId() const
{
    // An unset source and a source that returns no record both give "unknown", the same fallback
    // the session uses.
    if (m_installedModel)
        if (const auto record = m_installedModel())
            return record->modelId;
    return QStringLiteral("unknown");
}

} // namespace corvane
