#pragma once

#include "core/observable.h"
#include "models/hardware.h"
#include "models/model_catalog.h"
#include "models/model_download_service.h"
#include "models/model_install_controller.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace corvane {

class ApiClient;
class InferenceProviders;
class PreferencesService;
class TelemetrySink;

// The model-management subsystem's observable values, each made on first read and owned here.
// UI thread only.
class ModelProviders : public QObject {
    Q_OBJECT
public:
    // What differs between a machine and a test; every unset field takes the real source.
    struct Options {
        std::unique_ptr<SystemInfo> systemInfo;
        std::unique_ptr<DiskInfo> diskInfo;
        std::optional<QString> modelsDir;      // default: <app data>/models
        std::optional<QString> catalogAddress; // default: model_sources::catalogAddress()
        std::optional<DownloadSettings> downloadSettings;
    };

    // Nothing is owned; all must outlive this object. `preferences` and `telemetry` may be null.
    ModelProviders(PreferencesService *preferences, InferenceProviders *inference, TelemetrySink *telemetry,
                   QObject *parent = nullptr);
    ModelProviders(PreferencesService *preferences, InferenceProviders *inference, TelemetrySink *telemetry,
                   Options options, QObject *parent = nullptr);
    ~ModelProviders() override;

    // Loaded and validated once, in the background, on first read; a failure stays for the run.
    AsyncValue<ModelCatalog> &modelCatalogProvider();
    // The catalogue once loaded; throws the load's error.
    QCoro::Task<ModelCatalog> catalog();

    SystemInfo &systemInfoProvider();
    // Built from the total memory on first read; throws when the memory cannot be read.
    const DefaultHardwareChecker &hardwareCheckerProvider();
    DiskInfo &diskInfoProvider();
    // <per-user app data>/models, created with its parents on first read.
    QString modelInstallDirProvider();
    ApiClient &httpClientProvider();
    ModelDownloadService &modelDownloadServiceProvider();

    // The installed record; first read from the preferences, replaced by the controller.
    InstalledModelCell &installedModelProvider();
    ModelInstallController &modelInstallProvider();
    // None until start-up finds the installed model's file missing or resized; the recovery
    // screen clears it.
    RecoveryStateCell &recoveryStateProvider();

    // Where the model screens record their events; may be null.
    TelemetrySink *telemetry() const { return m_telemetry; }

    // Start-up's reclaim step: adopts a matching file from the models folder. Never throws.
    QCoro::Task<bool> tryReclaimModelFromDisk();
    // Start-up's check of the installed model (loads it through the model loader); sets nothing.
    QCoro::Task<StartupModelResolution> resolveStartupModel();

private:
    PreferencesService *m_preferences;
    InferenceProviders *m_inference;
    TelemetrySink *m_telemetry;
    Options m_options;

    AsyncValue<ModelCatalog> *m_catalog = nullptr;
    std::unique_ptr<SystemInfo> m_systemInfo;
    std::optional<DefaultHardwareChecker> m_hardwareChecker;
    std::unique_ptr<DiskInfo> m_diskInfo;
    std::optional<QString> m_modelsDir;
    ApiClient *m_httpClient = nullptr;
    std::unique_ptr<ModelDownloadService> m_downloadService;
    InstalledModelCell *m_installedModel = nullptr;
    ModelInstallController *m_installController = nullptr;
    RecoveryStateCell *m_recoveryState = nullptr;
};

} // namespace corvane
