#pragma once

#include "core/installed_model.h"

#include <QCoro/QCoroTask>
#include <QSettings>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace corvane {

// Typed access to the per-user preferences store: one getter and one setter per setting, each
// bound to one key of prefkeys. The store is an INI file read once when the service is made.
//
// UI thread only. Getters are synchronous and read the in-memory copy. Setters and removals
// return a task that completes once the change is on disk; a failed write makes the task throw
// AppException when awaited, and later writes are tried afresh.
//
// Boolean settings read a stored value other than true/false as absent.
class PreferencesService {
public:
    // The installation's store: <generic config dir>/corvane/corvane.ini.
    PreferencesService();
    // A store in the given INI file (created on the first write).
    explicit PreferencesService(const QString &filePath);
    PreferencesService(const PreferencesService &) = delete;
    PreferencesService &operator=(const PreferencesService &) = delete;

    static QString defaultFilePath();
    QString filePath() const;

    // The stored theme id; when absent, the id an earlier layout's keys stand for (not
    // written back); none when neither is stored.
    std::optional<QString> getThemeOption() const;
    QCoro::Task<void> setThemeOption(QString id);

    bool hasCompletedOnboarding() const;
    QCoro::Task<void> setOnboardingCompleted();
    QCoro::Task<void> setModelPickerCompleted();

    // None when absent, empty, not JSON, or not a valid record.
    std::optional<InstalledModel> getInstalledModel() const;
    QCoro::Task<void> setInstalledModel(InstalledModel model);

    bool isLaunchAtStartupEnabled() const;
    QCoro::Task<void> setLaunchAtStartupEnabled(bool on);

    // True when absent.
    bool isContextOverlayEnabled() const;
    QCoro::Task<void> setContextOverlayEnabled(bool on);

    // Action name -> stored binding. An empty object when absent, empty, not JSON, or not a
    // JSON object.
    nlohmann::ordered_json getCustomShortcuts() const;
    QCoro::Task<void> setCustomShortcuts(nlohmann::ordered_json shortcuts);
    QCoro::Task<void> clearCustomShortcuts();

    // None while the user has not answered.
    std::optional<bool> getTelemetryConsent() const;
    bool isTelemetryConsentGranted() const;
    QCoro::Task<void> setTelemetryConsentGranted(bool granted);

    // The stored text unchanged, "[]" when absent; decoding is the reader's job.
    QString getTelemetryQueue() const;
    QCoro::Task<void> setTelemetryQueue(QString json);
    QCoro::Task<void> clearTelemetryQueue();

    std::optional<QString> getTelemetryQueueOwner() const;
    QCoro::Task<void> setTelemetryQueueOwner(QString json);
    QCoro::Task<void> clearTelemetryQueueOwner();

private:
    std::optional<QString> readString(const char *key) const;
    std::optional<bool> readBool(const char *key) const;
    QCoro::Task<void> write(const char *key, QVariant value);
    QCoro::Task<void> remove(const char *key);
    void persist();
    void renewFailedStore();

    std::unique_ptr<QSettings> m_store;
};

} // namespace corvane
