#pragma once

#include "core/observable.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

class PreferencesService;

// The user's answer to the usage-data question (the value behind telemetryConsentProvider):
// granted, refused, or none while undecided. Stored as "telemetry_consent_granted" whether or not
// anything is ever sent. UI thread only.
class TelemetryConsentNotifier : public Observable {
    Q_OBJECT
public:
    // preferences may be null: the answer then reads as undecided and cannot be changed. Not owned.
    explicit TelemetryConsentNotifier(PreferencesService *preferences, QObject *parent = nullptr);

    std::optional<bool> consent() const { return m_consent; }
    bool isGranted() const { return m_consent.value_or(false); }
    bool canChange() const { return m_preferences != nullptr; }

    // Readers see the answer at once; the task completes once it is stored and throws when
    // storing fails. Does nothing without preferences.
    QCoro::Task<void> setGranted(bool granted);

private:
    PreferencesService *m_preferences;
    std::optional<bool> m_consent;
};

} // namespace corvane
