#pragma once

#include "core/installed_model.h"
#include "enhancement/enhancement_modal_factory.h"
#include "enhancement/enhancement_strategy.h"
#include "enhancement/title_strategy.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class InferenceProviders;
class TelemetrySink;

// Gives the installed-model record as it is stored now, or none when no model is installed.
using InstalledModelSource = std::function<std::optional<InstalledModel>()>;

// The enhancement subsystem's observable values, each created on first read and kept for the life
// of this object, which owns them. Built on the inference values (which must outlive this object);
// when no inference runner is available both strategies use PendingInferenceRunner. UI thread only.
class EnhancementProviders : public QObject {
    Q_OBJECT
public:
    // `inference` and `telemetry` are not owned. `installedModel` names the model in the dialog's
    // telemetry; without it every event says "unknown".
    EnhancementProviders(InferenceProviders *inference, TelemetrySink *telemetry,
                         InstalledModelSource installedModel = {}, QObject *parent = nullptr);
    ~EnhancementProviders() override;

    // The five-field strategy with its 120-second limit.
    EnhancementStrategy *enhancementStrategyProvider();
    // Title generation with its 30-second limit.
    TitleStrategy *titleStrategyProvider();
    // Title generation behind the new-prompt dialog's interface.
    TitleSuggester *titleSuggesterProvider();
    // Makes the enhancement dialog for the screens below this subsystem.
    EnhancementViewFactory *enhancementViewFactoryProvider();

    TelemetrySink *telemetrySink() const { return m_telemetry; }
    // The installed model's id, or "unknown" when none is installed.
    QString installedModelId() const;

private:
    InferenceRunner *runner();

    InferenceProviders *m_inference;
    TelemetrySink *m_telemetry;
    InstalledModelSource m_installedModel;
    std::unique_ptr<PendingInferenceRunner> m_pendingRunner;
    std::unique_ptr<LocalEnhancementStrategy> m_enhancementStrategy;
    std::unique_ptr<LocalTitleStrategy> m_titleStrategy;
    std::unique_ptr<StrategyTitleSuggester> m_titleSuggester;
    std::unique_ptr<EnhancementModalFactory> m_viewFactory;
};

} // namespace corvane
