/*
 * Builds each provider group on first access and owns it through a unique_ptr; the accessors wire
 * dependencies as they go, so models() also creates inference(), and enhancement() creates both.
 * The preferences, shortcuts and telemetry pointers are kept, not owned.
 */
#include "shell/app_container.h"

#include "enhancement/enhancement_providers.h"
#include "inference/inference_providers.h"
#include "library/library_providers.h"
#include "models/model_providers.h"
#include "palette/search_providers.h"
#include "settings/preferences_service.h"
#include "settings/settings_providers.h"

namespace corvane {

AppContainer::AppContainer(PreferencesService *preferences, ShortcutService *shortcuts, TelemetrySink *telemetry,
                           QObject *parent)
    : QObject(parent), m_preferences(preferences), m_shortcuts(shortcuts), m_telemetry(telemetry)
{
}

AppContainer::~AppContainer()
{
    // Readers before the values they read.
    m_enhancement.reset();
    m_search.reset();
}

LibraryProviders &AppContainer::library()
{
    if (!m_library)
        m_library = std::make_unique<LibraryProviders>();
    return *m_library;
}

SettingsProviders &AppContainer::settings()
{
    if (!m_settings)
        m_settings = std::make_unique<SettingsProviders>(m_preferences);
    return *m_settings;
}

InferenceProviders &AppContainer::inference()
{
    if (!m_inference) {
        // The loader reads the installed model afresh at every load, from model management's
        // value (which installs and adoptions replace).
        m_inference = std::make_unique<InferenceProviders>([this]() -> QCoro::Task<std::optional<InstalledModel>> {
            // Evaluated only when a load runs, so models() need not exist when inference() is
            // built; the lambda captures this, so the container must outlive every pending load.
            co_return models().installedModelProvider().get();
        });
    }
    return *m_inference;
}

ModelProviders &AppContainer::models()
{
    if (!m_models)
        m_models = std::make_unique<ModelProviders>(m_preferences, &inference(), m_telemetry);
    return *m_models;
}

SearchProviders &AppContainer::search()
{
    if (!m_search)
        m_search = std::make_unique<SearchProviders>(library(), *m_telemetry);
    return *m_search;
}

EnhancementProviders &AppContainer::enhancement()
{
    if (!m_enhancement) {
        // Only the cell's address is captured; the cell lives inside m_models, so the getter stays
        // valid only while model management exists.
        InstalledModelCell *installed = &models().installedModelProvider();
        m_enhancement = std::make_unique<EnhancementProviders>(&inference(), m_telemetry,
                                                               [installed] { return installed->get(); });
    }
    return *m_enhancement;
}

AppDatabase &AppContainer::databaseProvider()
{
    // Forwards to library(), which creates the library providers on first use.
    return library().databaseProvider();
}

} // namespace corvane
