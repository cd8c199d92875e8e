#include "settings/telemetry_consent_notifier.h"

#include "settings/preferences_service.h"

namespace corvane {

TelemetryConsentNotifier::TelemetryConsentNotifier(PreferencesService *preferences, QObject *parent)
    : Observable(parent)
    , m_preferences(preferences)
    , m_consent(preferences ? preferences->getTelemetryConsent() : std::nullopt)
{
}

QCoro::Task<void> TelemetryConsentNotifier::setGranted(bool granted)
{
    if (!m_preferences)
        co_return;
    if (m_consent != granted) {
        m_consent = granted;
        emit changed();
    }
    co_await m_preferences->setTelemetryConsentGranted(granted);
}

} // namespace corvane
