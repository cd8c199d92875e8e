#pragma once

#include <QObject>

#include <memory>

namespace corvane {

class PreferencesService;
class ShortcutService;
class TelemetrySink;
class LibraryProviders;
class SettingsProviders;
class InferenceProviders;
class ModelProviders;
class AppDatabase;
class SearchProviders;
class EnhancementProviders;

// The application-wide container of observable values. Start-up installs two fixed values (the
// preferences and shortcut services); every other value is created on first read by the
// subsystem group that owns it and lives as long as the container. UI thread only.
class AppContainer : public QObject {
    Q_OBJECT
public:
    AppContainer(PreferencesService *preferences, ShortcutService *shortcuts, TelemetrySink *telemetry,
                 QObject *parent = nullptr);
    ~AppContainer() override;

    PreferencesService *preferencesServiceProvider() const { return m_preferences; }
    ShortcutService *shortcutServiceProvider() const { return m_shortcuts; }
    TelemetrySink &telemetry() const { return *m_telemetry; }

    LibraryProviders &library();
    SettingsProviders &settings();
    InferenceProviders &inference();
    // Model management: catalogue, downloads, the installed model and the recovery state.
    ModelProviders &models();
    // The palette's search values over the library's.
    SearchProviders &search();
    // Enhancement and title generation on the installed model.
    EnhancementProviders &enhancement();

    // Shorthand for the value start-up reads: opening the prompt store.
    AppDatabase &databaseProvider();

private:
    PreferencesService *m_preferences;
    ShortcutService *m_shortcuts;
    TelemetrySink *m_telemetry;
    std::unique_ptr<LibraryProviders> m_library;
    std::unique_ptr<SettingsProviders> m_settings;
    std::unique_ptr<InferenceProviders> m_inference;
    std::unique_ptr<ModelProviders> m_models; // reads the loader: declared after it
    std::unique_ptr<SearchProviders> m_search;
    std::unique_ptr<EnhancementProviders> m_enhancement; // reads the loader and the installed model
};

} // namespace corvane
