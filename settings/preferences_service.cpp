/*
 * Wraps one QSettings INI file with typed getters and setters over the prefkeys names. Getters go
 * through readString or readBool; every setter ends in write or remove. Both first replace a store
 * left failed by an earlier write, then change the value, then call persist, which syncs to disk
 * and turns a bad status into AppException. Decoding of JSON values is either done here (custom
 * shortcuts) or left to the caller (telemetry queue).
 */
#include "settings/preferences_service.h"

#include "core/app_exception.h"
#include "settings/legacy_theme.h"
#include "settings/preference_keys.h"

#include <QStandardPaths>

namespace corvane {

namespace {
// Default for an absent telemetry queue: an empty JSON array, kept as text.
constexpr char emptyJsonArray[] = "[]";

// Empty text, text that is not JSON, and JSON of another kind all read as no object.
std::optional<nlohmann::ordered_json> decodeObject(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // With exceptions off, parse returns a discarded value for bad input such as "{a"; a discarded
    // value is not an object, so it falls to none like valid non-object JSON does.
    auto json = nlohmann::ordered_json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
    if (!json.is_object())
        return std::nullopt;
    return json;
}
} // namespace

PreferencesService::PreferencesService()
    : PreferencesService(defaultFilePath())
{
}

PreferencesService::PreferencesService(const QString &filePath)
    : m_store(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

QString PreferencesService::defaultFilePath()
{
    // On Linux this is usually ~/.config/corvane/corvane.ini.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/corvane/corvane.ini");
}

QString PreferencesService::filePath() const
{
    return m_store->fileName();
}

std::optional<QString> PreferencesService::readString(const char *key) const
{
    const QVariant value = m_store->value(key);
    // An invalid QVariant means the key is absent; a key stored with an empty value still comes
    // back as an empty QString, not none.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> PreferencesService::readBool(const char *key) const
{
    const QVariant value = m_store->value(key);
    // Either a real bool or the exact texts "true"/"false" are accepted; anything else, such as
    // "1" or "yes", reads as none and each caller's default applies.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The INI format gives back every value as text, so booleans come back as "true"/"false".
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

void PreferencesService::persist()
{
    // sync writes pending changes to the file; only after it does status report whether that
    // worked.
    m_store->sync();
    const QSettings::Status status = m_store->status();
    if (status == QSettings::NoError)
        return;
    const QString path = m_store->fileName();
    // FormatError means the file could not be parsed; every other failure status is reported as a
    // write failure.
    throw AppException(status == QSettings::FormatError
                           ? QStringLiteral("Preferences file is malformed: ") + path
                           : QStringLiteral("Preferences could not be written to ") + path);
}

void PreferencesService::renewFailedStore()
{
    // QSettings never clears its status, so after one failed write every later write would look
    // failed too. A fresh instance reads the file again and reports the next write's own outcome.
    if (m_store->status() != QSettings::NoError)
        m_store = std::make_unique<QSettings>(m_store->fileName(), QSettings::IniFormat);
}

QCoro::Task<void> PreferencesService::write(const char *key, QVariant value)
{
    // Renewing before the change means a stale error is never blamed on this write; the value that
    // failed earlier is gone from memory too, so getters show what the file holds.
    renewFailedStore();
    m_store->setValue(key, value);
    persist();
    co_return;
}

QCoro::Task<void> PreferencesService::remove(const char *key)
{
    renewFailedStore();
    m_store->remove(key);
    persist();
    co_return;
}

std::optional<QString> PreferencesService::getThemeOption() const
{
    if (auto id = readString(prefkeys::themeOption))
        return id;
    // The legacy keys are consulted only while "theme_option" is absent; the family may be absent
    // and is passed on as none.
    if (auto mode = readString(prefkeys::legacyThemeMode))
        return legacyThemeId(readString(prefkeys::legacyThemeFamily), *mode);
    return std::nullopt;
}

QCoro::Task<void> PreferencesService::setThemeOption(QString id)
{
    return write(prefkeys::themeOption, id);
}

bool PreferencesService::hasCompletedOnboarding() const
{
    // Absent or unreadable reads as not completed, so a damaged flag sends the user through the
    // flow again.
    return readBool(prefkeys::onboardingCompleted).value_or(false);
}

QCoro::Task<void> PreferencesService::setOnboardingCompleted()
{
    return write(prefkeys::onboardingCompleted, true);
}

QCoro::Task<void> PreferencesService::setModelPickerCompleted()
{
    return write(prefkeys::onboardingModelPickerCompleted, true);
}

std::optional<InstalledModel> PreferencesService::getInstalledModel() const
{
    // The record's reader already turns empty and undecodable text into none.
    return InstalledModel::fromStoredText(readString(prefkeys::installedModel).value_or(QString()));
}

QCoro::Task<void> PreferencesService::setInstalledModel(InstalledModel model)
{
    return write(prefkeys::installedModel, model.toStoredText());
}

bool PreferencesService::isLaunchAtStartupEnabled() const
{
    return readBool(prefkeys::launchAtStartup).value_or(false);
}

QCoro::Task<void> PreferencesService::setLaunchAtStartupEnabled(bool on)
{
    return write(prefkeys::launchAtStartup, on);
}

bool PreferencesService::isContextOverlayEnabled() const
{
    // The only boolean here that defaults to on: absent, or a stored value like "yes", reads as
    // enabled.
    return readBool(prefkeys::contextOverlayEnabled).value_or(true);
}

QCoro::Task<void> PreferencesService::setContextOverlayEnabled(bool on)
{
    return write(prefkeys::contextOverlayEnabled, on);
}

nlohmann::ordered_json PreferencesService::getCustomShortcuts() const
{
    // Stored text such as "[1,2]" parses but is an array, so it reads as an empty object.
    return decodeObject(readString(prefkeys::customShortcuts)).value_or(nlohmann::ordered_json::object());
}

QCoro::Task<void> PreferencesService::setCustomShortcuts(nlohmann::ordered_json shortcuts)
{
    // ordered_json keeps keys in insertion order, so the written text lists actions in the order
    // the caller built them.
    return write(prefkeys::customShortcuts, QString::fromStdString(shortcuts.dump()));
}

QCoro::Task<void> PreferencesService::clearCustomShortcuts()
{
    return remove(prefkeys::customShortcuts);
}

std::optional<bool> PreferencesService::getTelemetryConsent() const
{
    // No default here, so callers can tell an unanswered question from a refusal.
    return readBool(prefkeys::telemetryConsentGranted);
}

bool PreferencesService::isTelemetryConsentGranted() const
{
    return getTelemetryConsent().value_or(false);
}

QCoro::Task<void> PreferencesService::setTelemetryConsentGranted(bool granted)
{
    return write(prefkeys::telemetryConsentGranted, granted);
}

QString PreferencesService::getTelemetryQueue() const
{
    return readString(prefkeys::telemetryQueue).value_or(QString::fromLatin1(emptyJsonArray));
}

QCoro::Task<void> PreferencesService::setTelemetryQueue(QString json)
{
    return write(prefkeys::telemetryQueue, json);
}

QCoro::Task<void> PreferencesService::clearTelemetryQueue()
{
    return remove(prefkeys::telemetryQueue);
}

std::optional<QString> PreferencesService::getTelemetryQueueOwner() const
{
    return readString(prefkeys::telemetryQueueOwner);
}

QCoro::Task<void> PreferencesService::setTelemetryQueueOwner(QString json)
{
    return write(prefkeys::telemetryQueueOwner, json);
}

QCoro::Task<void> PreferencesService::clearTelemetryQueueOwner()
{
    return remove(prefkeys::telemetryQueueOwner);
}

} // namespace corvane
