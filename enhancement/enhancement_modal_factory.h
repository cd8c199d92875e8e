#pragma once

#include "dialogs/enhancement_view.h"

namespace corvane {

class EnhancementProviders;

// Makes the enhancement dialog for the palette, the new and edit dialogs and onboarding, with the
// strategy, telemetry and installed model of the enhancement values. UI thread only.
class EnhancementModalFactory : public EnhancementViewFactory {
public:
    // `providers` is not owned and must outlive every view made.
    explicit EnhancementModalFactory(EnhancementProviders *providers) : m_providers(providers) {}

    QWidget *createEnhancementView(const QString &text, const QString &surface, EnhancementViewCallbacks callbacks,
                                   QWidget *parent) override;

private:
    EnhancementProviders *m_providers;
};

} // namespace corvane
