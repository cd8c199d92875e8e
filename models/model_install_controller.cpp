/*
 * Carries a chosen catalogue entry from download to installed model. install() starts a download
 * through the service, mirrors its progress events into the controller's state, and waits on a
 * latch fired by the handle's finished signal. On success it swaps the running model when this is
 * a re-pick, persists the record, deletes the other .gguf files and leftover partials, and reports
 * telemetry. adoptLocalFile and tryAutoAdopt reach the same persist-and-sweep path from a file
 * already on disk. Each await is followed by a QPointer check, because the controller may be
 * destroyed while suspended.
 */
#include "models/model_install_controller.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "core/telemetry.h"
#include "inference/inference_exceptions.h"
#include "inference/latch.h"
#include "inference/model_loader.h"
#include "models/sha256.h"
#include "settings/preferences_service.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include "models/off_thread.h"

namespace corvane {

namespace {
// Files (following links: QFileInfo follows them for size and type) whose name ends in exactly
// `suffix`. QDir's name filters ignore letter case and its listing leaves hidden files out; the
// sweep deletes what this gives, so it must not reach a user's "Notes.GGUF".
QFileInfoList filesEndingIn(const QString &dir, const QString &suffix)
{
    QFileInfoList result;
    // QDir::System also lists FIFOs, sockets and device files; isFile() keeps only regular files,
    // and a link counts only when its target is one.
    for (const QFileInfo &file : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (file.fileName().endsWith(suffix, Qt::CaseSensitive) && file.isFile())
            result << file;
    }
    return result;
}

QFileInfoList modelFilesIn(const QString &dir)
{
    return filesEndingIn(dir, QStringLiteral(".gguf"));
}

// Makes paths comparable: "/m/./a.gguf" and "/m/a.gguf" both become "/m/a.gguf". Symbolic links
// are not resolved, so a link and its target still compare as different.
QString sameFileForm(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

QString telemetryName(RecoveryCause cause)
{
    // Any cause other than missing maps to "size_mismatch"; the enum has just these two values.
    return cause == RecoveryCause::missing ? QStringLiteral("missing") : QStringLiteral("size_mismatch");
}

ModelInstallController::ModelInstallController(ModelDownloadService *downloads, ModelsDirSource modelsDir,
                                               PreferencesService *preferences, InstalledModelCell *installedModel,
                                               ModelLoader *loader, TelemetrySink *telemetry, QObject *parent)
    : Observable(parent),
      m_downloads(downloads),
      m_modelsDir(std::move(modelsDir)),
      m_preferences(preferences),
      m_installedModel(installedModel),
      m_loader(loader),
      m_telemetry(telemetry),
      m_state(install_state::PickerIdle{})
{
}

ModelInstallController::~ModelInstallController()
{
    // The handle can outlive the controller, since the service keeps it alive while it runs, so
    // the progress connection is dropped here.
    disconnect(m_subscription);
}

void ModelInstallController::setState(OnboardingModelState state)
{
    // Equal states emit nothing, so a repeated identical progress event does not wake readers.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed();
}

void ModelInstallController::track(const QString &event, const QVariantMap &properties)
{
    if (m_telemetry)
        m_telemetry->track(event, properties);
}

void ModelInstallController::select(const ModelCatalogEntry &entry)
{
    // Ignored while a download or verification runs, or once installed.
    if (std::holds_alternative<install_state::PickerIdle>(m_state)
        || std::holds_alternative<install_state::InstallFailed>(m_state))
        setState(install_state::PickerIdle{entry});
}

void ModelInstallController::cancel()
{
    if (m_handle)
        m_handle->cancel();
}

QCoro::Task<void> ModelInstallController::repick(ModelCatalogEntry entry)
{
    const std::optional<InstalledModel> current = m_installedModel->get();
    // Re-picking the installed id returns at once, with no state change and no telemetry.
    if (current && current->modelId == entry.id)
        co_return;
    // install() reads this after the download ends; every failure path and the completion clear
    // it.
    m_repick = RepickContext{current, entry.id};
    track(QStringLiteral("settings_model_repick_started"),
          {{QStringLiteral("from_model_id"), current ? current->modelId : QStringLiteral("none")},
           {QStringLiteral("to_model_id"), entry.id}});
    co_await install(std::move(entry));
}

QCoro::Task<void> ModelInstallController::install(ModelCatalogEntry entry)
{
    // Guards every resume below: after each co_await, a destroyed controller means stop without
    // touching members.
    QPointer<ModelInstallController> self(this);
    // The state is set before start(), so the concurrency failure below can replace it with
    // InstallFailed; total starts at the catalogue size until the first progress event.
    setState(install_state::Downloading{entry, 0, entry.bytes});
    m_stopwatch.restart();
    track(QStringLiteral("model_download_started"),
          {{QStringLiteral("model_id"), entry.id}, {QStringLiteral("expected_bytes"), entry.bytes}});

    std::shared_ptr<DownloadHandle> handle;
    try {
        handle = m_downloads->start(entry);
    } catch (const ConcurrentDownloadException &) {
        setState(install_state::InstallFailed{entry, FailureCategory::unknown});
        m_repick.reset();
        co_return;
    }

    // Shared with the finished lambda, so the latch and the terminal event stay alive for
    // whichever side outlives the other.
    struct Outcome {
        std::shared_ptr<Latch> done = Latch::create();
        DownloadEvent terminal;
    };
    auto outcome = std::make_shared<Outcome>();
    // Drops the previous handle's subscription first, so only the newest handle's events drive the
    // state.
    disconnect(m_subscription);
    m_handle = handle;
    m_subscription = connect(handle.get(), &DownloadHandle::events, this, [this, entry](const DownloadEvent &event) {
        if (const auto *progress = std::get_if<Downloading>(&event))
            setState(install_state::Downloading{entry, progress->received, progress->total});
        else if (std::holds_alternative<VerifyingDownload>(event))
            setState(install_state::Verifying{entry});
    });
    // The handle, not the controller, is the context object, so the latch still fires if the
    // controller is destroyed mid-download; the coroutine then resumes and sees self null.
    connect(handle.get(), &DownloadHandle::finished, handle.get(), [outcome](const DownloadEvent &terminal) {
        outcome->terminal = terminal;
        outcome->done->fire();
    });
    co_await *outcome->done;
    if (!self)
        co_return;
    // A later install may have replaced m_handle during the wait; only this install's own handle
    // is cleared.
    if (m_handle == handle) {
        disconnect(m_subscription);
        m_handle.reset();
    }
    // Measured at the terminal event, so swap and persist time are not counted.
    const qint64 elapsedMs = m_stopwatch.elapsed();

    if (const auto *failed = std::get_if<Failed>(&outcome->terminal)) {
        setState(install_state::InstallFailed{entry, failed->category});
        track(QStringLiteral("model_download_failed"), {{QStringLiteral("model_id"), entry.id},
                                                        {QStringLiteral("category"), toString(failed->category)},
                                                        {QStringLiteral("elapsed_ms"), elapsedMs}});
        m_repick.reset();
        co_return;
    }

    // finished carries the terminal event, Completed or Failed, and Failed returned above.
    const InstalledModel record = std::get<Completed>(outcome->terminal).model;
    // A copy, because another repick() during the awaits below could overwrite m_repick.
    const std::optional<RepickContext> repick = m_repick;
    if (repick) {
        try {
            // Swapping before persisting means a file that fails to load is never recorded; the
            // failure becomes InstallFailed(unknown).
            co_await m_loader->swap(record);
        } catch (...) {
            if (!self)
                co_return;
            logLine(QStringLiteral("Model swap after re-pick failed: ") + describeError(std::current_exception()));
            setState(install_state::InstallFailed{entry, FailureCategory::unknown});
            m_repick.reset();
            co_return;
        }
        if (!self)
            co_return;
    }
    co_await persist(record);
    if (!self)
        co_return;
    // Runs after persist, and keeps the just-installed file.
    sweepOrphans(record);
    removeUnwantedPartials();
    setState(install_state::Installed{});
    // On a re-pick, swap already loaded the model.
    if (!repick)
        warmUpLoader();
    track(QStringLiteral("model_download_completed"), {{QStringLiteral("model_id"), entry.id},
                                                       {QStringLiteral("elapsed_ms"), elapsedMs},
                                                       {QStringLiteral("bytes"), entry.bytes}});
    track(QStringLiteral("model_picked"),
          {{QStringLiteral("model_id"), entry.id}, {QStringLiteral("via_auto_adopt"), false}});
    if (repick) {
        track(QStringLiteral("settings_model_repick_completed"),
              {{QStringLiteral("from_model_id"), repick->previous ? repick->previous->modelId : QStringLiteral("none")},
               {QStringLiteral("to_model_id"), repick->targetId},
               {QStringLiteral("elapsed_ms"), elapsedMs}});
        m_repick.reset();
    }
}

QCoro::Task<void> ModelInstallController::adoptLocalFile(InstalledModel record)
{
    QPointer<ModelInstallController> self(this);
    // A load error propagates to the caller before anything is recorded or deleted.
    co_await m_loader->swap(record);
    if (!self)
        co_return;
    co_await persist(record);
    if (!self)
        co_return;
    sweepOrphans(record);
    // No warm-up here, since swap loaded the model; partial files are left alone.
    setState(install_state::Installed{});
    track(QStringLiteral("model_picked"), {{QStringLiteral("model_id"), record.modelId},
                                           {QStringLiteral("via_auto_adopt"), false}});
}

QCoro::Task<void> ModelInstallController::persist(InstalledModel record)
{
    QPointer<ModelInstallController> self(this);
    // With null preferences, nothing is saved and the record only reaches the cell below.
    if (m_preferences) {
        try {
            co_await m_preferences->setInstalledModel(record);
            co_await m_preferences->setModelPickerCompleted();
        } catch (...) {
            // The model is in place and usable for this run; only its record could not be kept.
            logLine(QStringLiteral("Installed model record not saved: ") + describeError(std::current_exception()));
        }
    }
    // The cell is updated even when saving failed, so this run still uses the model.
    if (self)
        m_installedModel->set(record);
}

void ModelInstallController::warmUpLoader()
{
    // The loader is passed as a parameter, not a capture: parameters are copied into the coroutine
    // frame, while the temporary lambda and its captures end with this statement.
    startDetached([](ModelLoader *loader) -> QCoro::Task<void> {
        try {
            co_await loader->requireLoaded();
        } catch (...) {
            logLine(QStringLiteral("Model warm-up after install failed: ") + describeError(std::current_exception()));
        }
    }(m_loader));
}

void ModelInstallController::sweepOrphans(const InstalledModel &kept)
{
    // An empty source, an unresolved folder or a missing folder makes the sweep do nothing.
    const std::optional<QString> dir = m_modelsDir ? m_modelsDir() : std::nullopt;
    if (!dir || !QFileInfo(*dir).isDir())
        return;
    const QString keptPath = sameFileForm(kept.installPath);
    for (const QFileInfo &file : modelFilesIn(*dir)) {
        // If the kept file lies in another folder, every .gguf file here is deleted. Failed
        // removals are ignored.
        if (sameFileForm(file.filePath()) != keptPath)
            QFile::remove(file.filePath());
    }
}

void ModelInstallController::removeUnwantedPartials()
{
    // Only one download runs at a time and this one has just finished, so no partial left in
    // the folder belongs to a running download; a cancelled one of another model would
    // otherwise keep its gigabytes for good.
    if (m_handle && !m_handle->isFinished())
        return;
    const std::optional<QString> dir = m_modelsDir ? m_modelsDir() : std::nullopt;
    if (!dir || !QFileInfo(*dir).isDir())
        return;
    // ".gguf.partial" does not end in ".gguf", so sweepOrphans never removes these; this is their
    // only cleanup.
    for (const QFileInfo &file : filesEndingIn(*dir, QStringLiteral(".gguf.partial"))) {
        if (QFile::remove(file.filePath()))
            logLine(QStringLiteral("Removed unfinished download no longer wanted: ") + file.filePath());
    }
}

QCoro::Task<std::optional<InstalledModel>> ModelInstallController::tryAutoAdopt(ModelCatalog catalog)
{
    QPointer<ModelInstallController> self(this);
    const std::optional<QString> dir = m_modelsDir ? m_modelsDir() : std::nullopt;
    if (!dir || !QFileInfo(*dir).isDir())
        co_return std::nullopt;
    for (const QFileInfo &file : modelFilesIn(*dir)) {
        // Size is compared first, so only files whose size equals some entry's byte count are
        // hashed.
        const qint64 size = file.size();
        std::vector<ModelCatalogEntry> candidates;
        for (const auto &entry : catalog.entries()) {
            if (entry.bytes == size)
                candidates.push_back(entry);
        }
        if (candidates.empty())
            continue;
        const QString path = file.filePath();
        QString digest;
        try {
            // Hashing a multi-gigabyte file runs off the UI thread; an exception from it just
            // skips the file.
            digest = co_await runOffUiThread([path] { return sha256OfFile(path); });
        } catch (const std::exception &) {
            continue; // unreadable: not adoptable
        }
        if (!self)
            co_return std::nullopt;
        for (const auto &entry : candidates) {
            // Only the catalogue's value is lowercased before the exact comparison. Files come in
            // name order, so the first matching file and entry win.
            if (entry.sha256.toLower() != digest)
                continue;
            InstalledModel record;
            record.modelId = entry.id;
            record.installPath = path;
            record.installedAt = QDateTime::currentDateTimeUtc();
            record.lastVerifiedAt = record.installedAt;
            record.bytes = entry.bytes;
            record.sha256 = entry.sha256;
            // Unlike adoptLocalFile, no swap and no sweep; warmUpLoader below loads the model in
            // the background.
            co_await persist(record);
            // A controller destroyed during persist still yields the record, without telemetry or
            // state change.
            if (!self)
                co_return record;
            track(QStringLiteral("model_picked"),
                  {{QStringLiteral("model_id"), entry.id}, {QStringLiteral("via_auto_adopt"), true}});
            setState(install_state::Installed{});
            warmUpLoader();
            co_return record;
        }
    }
    co_return std::nullopt;
}

void ModelInstallController::notifyRecoveryShown(RecoveryCause cause)
{
    track(QStringLiteral("recovery_surface_shown"), {{QStringLiteral("cause"), telemetryName(cause)}});
}

std::optional<RecoveryState> recoveryStateForException(const ModelNotAvailableException &error)
{
    // Without a last-known record there is nothing to recover, whatever the cause.
    if (!error.lastKnown())
        return std::nullopt;
    switch (error.cause()) {
    case ModelNotAvailableCause::notInstalled:
        return std::nullopt;
    case ModelNotAvailableCause::missing:
        return RecoveryState{*error.lastKnown(), RecoveryCause::missing};
    case ModelNotAvailableCause::sizeMismatch:
        return RecoveryState{*error.lastKnown(), RecoveryCause::sizeMismatch};
    }
    // Reached only for a cause value outside the enum.
    return std::nullopt;
}

QCoro::Task<StartupModelResolution> resolveStartupModel(ModelLoader &loader, std::function<QCoro::Task<bool>()> reclaim)
{
    try {
        // The first failure is kept: recovery reports why the original load failed, even if the
        // retry fails differently.
        std::optional<ModelNotAvailableException> first;
        try {
            co_await loader.requireLoaded();
            co_return StartupModelResolution{};
        } catch (const ModelNotAvailableException &error) {
            first = error;
        }
        // A null reclaim counts as not reclaimed.
        const bool reclaimed = reclaim ? co_await reclaim() : false;
        if (!reclaimed)
            co_return StartupModelResolution{recoveryStateForException(*first)};
        try {
            co_await loader.requireLoaded();
            co_return StartupModelResolution{};
        } catch (const ModelNotAvailableException &) {
            co_return StartupModelResolution{recoveryStateForException(*first)};
        }
    } catch (...) {
        logLine(QStringLiteral("Model startup verification skipped (unexpected error): ")
                + describeError(std::current_exception()));
        co_return StartupModelResolution{};
    }
}

} // namespace corvane
