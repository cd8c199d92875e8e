#pragma once

#include "core/installed_model.h"
#include "core/observable.h"
#include "models/model_catalog.h"
#include "models/model_download_service.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class ModelLoader;
class ModelNotAvailableException;
class PreferencesService;
class TelemetrySink;

// What the model screens draw: the install controller's state.
namespace install_state {
// Nothing runs; the picker shows its list with `selected` chosen (none at first).
struct PickerIdle {
    std::optional<ModelCatalogEntry> selected;
    bool operator==(const PickerIdle &) const = default;
};
struct Downloading {
    ModelCatalogEntry entry;
    qint64 received = 0;
    qint64 total = 0;
    bool operator==(const Downloading &) const = default;
};
struct Verifying {
    ModelCatalogEntry entry;
    bool operator==(const Verifying &) const = default;
};
struct Installed {
    bool operator==(const Installed &) const = default;
};
struct InstallFailed {
    ModelCatalogEntry entry;
    FailureCategory category = FailureCategory::unknown;
    bool operator==(const InstallFailed &) const = default;
};
} // namespace install_state

using OnboardingModelState = std::variant<install_state::PickerIdle, install_state::Downloading,
                                          install_state::Verifying, install_state::Installed,
                                          install_state::InstallFailed>;

enum class RecoveryCause { missing, sizeMismatch };
// The telemetry form: "missing" or "size_mismatch".
QString telemetryName(RecoveryCause cause);

// The installed model's file went missing or changed size.
struct RecoveryState {
    InstalledModel installedModel;
    RecoveryCause cause = RecoveryCause::missing;
    bool operator==(const RecoveryState &) const = default;
};

struct StartupModelResolution {
    std::optional<RecoveryState> recovery;
};

using InstalledModelCell = Cell<std::optional<InstalledModel>>;
using RecoveryStateCell = Cell<std::optional<RecoveryState>>;

// Drives the life of the one installed model: downloads a chosen entry, records it, removes
// other model files, swaps the running model on a re-pick, and adopts a verified file already in
// the models folder. Its state (changed() tells readers) is what the picker and recovery screens
// draw. UI thread only.
class ModelInstallController : public Observable {
    Q_OBJECT
public:
    // Nothing is owned; all must outlive the controller. `preferences` may be null (no
    // persistence).
    ModelInstallController(ModelDownloadService *downloads, ModelsDirSource modelsDir, PreferencesService *preferences,
                           InstalledModelCell *installedModel, ModelLoader *loader, TelemetrySink *telemetry,
                           QObject *parent = nullptr);
    ~ModelInstallController() override;

    const OnboardingModelState &state() const { return m_state; }

    // In PickerIdle or InstallFailed: PickerIdle with `entry` selected; otherwise nothing.
    void select(const ModelCatalogEntry &entry);
    // Downloads, verifies, records and activates `entry`; completes once the download has ended
    // and its outcome is in the state.
    QCoro::Task<void> install(ModelCatalogEntry entry);
    // From Settings: as install, and the running model is swapped for the new one. Nothing when
    // `entry` is already installed.
    QCoro::Task<void> repick(ModelCatalogEntry entry);
    // Cancels the running download, if any.
    void cancel();
    // Adopts a .gguf file in the models folder whose size and SHA-256 match a catalogue entry.
    QCoro::Task<std::optional<InstalledModel>> tryAutoAdopt(ModelCatalog catalog);
    // Makes a model file the user already has the installed model: the running model is swapped
    // for it (the engine helper loads it, so a file that is not a loadable model is refused with
    // the helper's error and nothing changes), then it is recorded and other model files in the
    // models folder are removed. Throws the load's error.
    QCoro::Task<void> adoptLocalFile(InstalledModel record);
    // Deletes every file of the models folder whose name ends in exactly ".gguf" (hidden ones
    // too) but the kept one; .partial files stay.
    void sweepOrphans(const InstalledModel &kept);
    void notifyRecoveryShown(RecoveryCause cause);

private:
    // After an install: deletes the ".gguf.partial" files no download is using, with a log line.
    void removeUnwantedPartials();
    struct RepickContext {
        std::optional<InstalledModel> previous;
        QString targetId;
    };

    void setState(OnboardingModelState state);
    QCoro::Task<void> persist(InstalledModel record);
    void warmUpLoader();
    void track(const QString &event, const QVariantMap &properties);

    ModelDownloadService *m_downloads;
    ModelsDirSource m_modelsDir;
    PreferencesService *m_preferences;
    InstalledModelCell *m_installedModel;
    ModelLoader *m_loader;
    TelemetrySink *m_telemetry;
    OnboardingModelState m_state;
    QElapsedTimer m_stopwatch;
    std::shared_ptr<DownloadHandle> m_handle;
    QMetaObject::Connection m_subscription;
    std::optional<RepickContext> m_repick;
};

// None when the exception carries no record or its cause is notInstalled (never installed: the
// picker, not recovery); else the record with cause missing or sizeMismatch.
std::optional<RecoveryState> recoveryStateForException(const ModelNotAvailableException &error);

// Start-up's check of the installed model: loads it; when it is unavailable, asks `reclaim`
// (adopt a file on disk) and loads again. Unexpected errors are logged and count as no recovery.
QCoro::Task<StartupModelResolution> resolveStartupModel(ModelLoader &loader, std::function<QCoro::Task<bool>()> reclaim);

} // namespace corvane
