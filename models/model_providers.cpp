/*
 * Creates, on demand, and owns the services the model screens use: the catalogue, system and disk
 * info, the hardware checker, the models folder, the HTTP client, the download service, the
 * installed-model cell, the install controller and the recovery state. Each provider builds its
 * object on the first call and returns the same object afterwards. Options can supply the
 * catalogue address, models folder, system and disk info and download settings; otherwise defaults
 * are used. Providers call one another, so asking for the install controller also builds the
 * download service, HTTP client, disk info and folder. Three coroutines await the catalogue and
 * adopt a model found on disk at startup.
 */
#include "models/model_providers.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "inference/inference_providers.h"
#include "inference/latch.h"
#include "models/model_sources.h"
#include "online/api_client.h"
#include "settings/preferences_service.h"

#include <QDir>
#include <QStandardPaths>

namespace corvane {

ModelProviders::ModelProviders(PreferencesService *preferences, InferenceProviders *inference,
                               TelemetrySink *telemetry, QObject *parent)
    : ModelProviders(preferences, inference, telemetry, Options{}, parent)
{
}

ModelProviders::ModelProviders(PreferencesService *preferences, InferenceProviders *inference,
                               TelemetrySink *telemetry, Options options, QObject *parent)
    : QObject(parent),
      m_preferences(preferences),
      m_inference(inference),
      m_telemetry(telemetry),
      m_options(std::move(options))
{
}

ModelProviders::~ModelProviders() = default;

AsyncValue<ModelCatalog> &ModelProviders::modelCatalogProvider()
{
    // The catalogue load starts only on the first call; later callers share the same AsyncValue,
    // whether it is loading, loaded or failed.
    if (!m_catalog) {
        m_catalog = new AsyncValue<ModelCatalog>(this);
        const QString address = m_options.catalogAddress.value_or(model_sources::catalogAddress());
        // The coroutine holds a QPointer, so if the value is destroyed along with this object
        // before the load ends, the result is dropped. Any exception is stored as the value's
        // error.
        startDetached([](QPointer<AsyncValue<ModelCatalog>> value, QString address,
                         ApiClient *client) -> QCoro::Task<void> {
            try {
                ModelCatalog catalog = co_await model_sources::loadCatalog(address, client);
                if (value)
                    value->setValue(std::move(catalog));
            } catch (...) {
                if (value)
                    value->setError(std::current_exception());
            }
        }(m_catalog, address, &httpClientProvider()));
    }
    return *m_catalog;
}

QCoro::Task<ModelCatalog> ModelProviders::catalog()
{
    AsyncValue<ModelCatalog> &value = modelCatalogProvider();
    // While loading, the coroutine waits on a latch fired by the value's first changed signal,
    // then drops the connection.
    if (value.isLoading()) {
        auto done = Latch::create();
        auto connection = connect(&value, &Observable::changed, this, [done] { done->fire(); });
        co_await *done;
        disconnect(connection);
    }
    // A failed load is rethrown to the awaiting caller.
    if (value.hasError())
        std::rethrow_exception(value.error());
    co_return value.value();
}

SystemInfo &ModelProviders::systemInfoProvider()
{
    if (!m_systemInfo)
        m_systemInfo = m_options.systemInfo ? std::move(m_options.systemInfo) : std::make_unique<LinuxSystemInfo>();
    return *m_systemInfo;
}

const DefaultHardwareChecker &ModelProviders::hardwareCheckerProvider()
{
    if (!m_hardwareChecker)
        m_hardwareChecker.emplace(systemInfoProvider().totalRamGb());
    return *m_hardwareChecker;
}

DiskInfo &ModelProviders::diskInfoProvider()
{
    if (!m_diskInfo)
        m_diskInfo = m_options.diskInfo ? std::move(m_options.diskInfo) : std::make_unique<DefaultDiskInfo>();
    return *m_diskInfo;
}

QString ModelProviders::modelInstallDirProvider()
{
    if (!m_modelsDir) {
        // The folder comes from the options or from "models" under the app data location, is
        // created if missing, and is cached for later calls.
        QString dir = m_options.modelsDir.value_or(
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("models")));
        QDir().mkpath(dir);
        m_modelsDir = dir;
    }
    return *m_modelsDir;
}

ApiClient &ModelProviders::httpClientProvider()
{
    if (!m_httpClient)
        m_httpClient = new ApiClient(this);
    return *m_httpClient;
}

ModelDownloadService &ModelProviders::modelDownloadServiceProvider()
{
    if (!m_downloadService) {
        // The download base is read once when the service is built and captured by value for every
        // URL.
        const std::optional<QUrl> base = model_sources::downloadBase();
        m_downloadService = std::make_unique<DefaultModelDownloadService>(
            &httpClientProvider(), &diskInfoProvider(),
            [this]() -> std::optional<QString> { return modelInstallDirProvider(); },
            [base](const ModelCatalogEntry &entry) { return model_sources::downloadUrlFor(entry, base); },
            m_options.downloadSettings.value_or(DownloadSettings{}));
    }
    return *m_downloadService;
}

InstalledModelCell &ModelProviders::installedModelProvider()
{
    if (!m_installedModel)
        m_installedModel = new InstalledModelCell(m_preferences ? m_preferences->getInstalledModel() : std::nullopt, this);
    return *m_installedModel;
}

ModelInstallController &ModelProviders::modelInstallProvider()
{
    if (!m_installController) {
        // Building the controller dereferences m_inference, so this call needs a non-null
        // inference provider.
        m_installController = new ModelInstallController(
            &modelDownloadServiceProvider(), [this]() -> std::optional<QString> { return modelInstallDirProvider(); },
            m_preferences, &installedModelProvider(), m_inference->modelLoaderProvider(), m_telemetry, this);
    }
    return *m_installController;
}

RecoveryStateCell &ModelProviders::recoveryStateProvider()
{
    if (!m_recoveryState)
        m_recoveryState = new RecoveryStateCell(std::nullopt, this);
    return *m_recoveryState;
}

QCoro::Task<bool> ModelProviders::tryReclaimModelFromDisk()
{
    // Returns false both when no on-disk model could be adopted and when anything throws, logging
    // the error; true only after an adoption, which is logged with its id.
    try {
        const ModelCatalog loaded = co_await catalog();
        const std::optional<InstalledModel> adopted = co_await modelInstallProvider().tryAutoAdopt(loaded);
        if (!adopted)
            co_return false;
        logLine(QStringLiteral("Reclaimed on-disk model at startup: ") + adopted->modelId);
        co_return true;
    } catch (...) {
        logLine(QStringLiteral("Startup model reclaim skipped (unexpected error): ")
                + describeError(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<StartupModelResolution> ModelProviders::resolveStartupModel()
{
    // The loader and the reclaim coroutine are passed to the free resolveStartupModel, which can
    // call the reclaim only while this object is alive.
    co_return co_await corvane::resolveStartupModel(*m_inference->modelLoaderProvider(),
                                                    [this] { return tryReclaimModelFromDisk(); });
}

} // namespace corvane
