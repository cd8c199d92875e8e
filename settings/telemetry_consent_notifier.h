#pragma once

#include "core/observable.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace corvane {

class PreferencesService;

// The user's answer to the usage-data question (the value behind telemetryConsentProvider):
// granted, refused, or none while undecided. Stored as "telemetry_consent_granted" whether or not
// anything is ever sent. The process has exactly one: the onboarding page, the Settings row and
// the palette's banner all read and answer through it, so each sees the others' answers at once.
// UI thread only.
class TelemetryConsentNotifier : public Observable {
    Q_OBJECT
public:
    // preferences may be null: the answer then reads as undecided and cannot be changed. Not owned.
    explicit TelemetryConsentNotifier(PreferencesService *preferences, QObject *parent = nullptr);

    std::optional<bool> consent() const { return m_consent; }
    std::optional<bool> get() const { return m_consent; }
    bool isGranted() const { return m_consent.value_or(false); }
    bool canChange() const { return m_preferences != nullptr; }

    // Readers see the answer at once; the task completes once it is stored and throws when
    // storing fails. A refusal also runs the refusal hook (its errors are ignored). Does nothing
    // without preferences.
    QCoro::Task<void> setGranted(bool granted);
    // The same, for callers that only log a failed store ("Telemetry consent could not be stored: ").
    QCoro::Task<void> set(bool granted);

    // Run after every stored refusal: the telemetry service empties its queue there, so nothing
    // queued before the user said no is sent later.
    void setOnRefused(std::function<QCoro::Task<void>()> onRefused) { m_onRefused = std::move(onRefused); }

private:
    PreferencesService *m_preferences;
    std::optional<bool> m_consent;
    std::function<QCoro::Task<void>()> m_onRefused;
};

} // namespace corvane
