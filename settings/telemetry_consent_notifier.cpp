/*
 * Keeps the consent answer in memory and writes it through preferences: setGranted updates and
 * announces the answer before storing it, then runs the refusal hook on a no; set wraps setGranted
 * and logs failures instead of throwing.
 */
#include "settings/telemetry_consent_notifier.h"

#include "core/app_exception.h"
#include "core/log.h"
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
    // An undecided answer (nullopt) differs from both true and false, so the first answer always
    // emits changed(); storing still happens when the answer is unchanged.
    if (m_consent != granted) {
        m_consent = granted;
        emit changed();
    }
    // The error is held rather than thrown so that the refusal hook still runs; it is rethrown at
    // the end.
    std::exception_ptr storeFailure;
    try {
        co_await m_preferences->setTelemetryConsentGranted(granted);
    } catch (...) {
        storeFailure = std::current_exception();
    }
    // A refusal empties the queue even when it could not be stored: the user has said no.
    if (!granted && m_onRefused) {
        try {
            co_await m_onRefused();
        } catch (...) {
        }
    }
    if (storeFailure)
        std::rethrow_exception(storeFailure);
}

QCoro::Task<void> TelemetryConsentNotifier::set(bool granted)
{
    try {
        co_await setGranted(granted);
    } catch (...) {
        logLine(QStringLiteral("Telemetry consent could not be stored: ") + describeError(std::current_exception()));
    }
}

} // namespace corvane
