/*
 * Builds one EnhancementModal per request, passing in the strategy and telemetry sink of the
 * shared providers and a model-id function that asks the providers again each time it is called.
 */
#include "enhancement/enhancement_modal_factory.h"

#include "enhancement/enhancement_modal.h"
#include "enhancement/enhancement_providers.h"

namespace corvane {

QWidget *EnhancementModalFactory::createEnhancementView(const QString &text, const QString &surface,
                                                        EnhancementViewCallbacks callbacks, QWidget *parent)
{
    EnhancementProviders *providers = m_providers;
    return new EnhancementModal({text, surface, std::move(callbacks), providers->enhancementStrategyProvider(),
                                 providers->telemetrySink(), [providers] { return providers->installedModelId(); }},
                                parent);
}

} // namespace corvane
