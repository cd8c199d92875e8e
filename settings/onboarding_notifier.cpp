/*
 * Tracks where the user is in the first-run flow as an observable status, starting from the stored
 * completion flag, and passes the try-it text between the notifier's cells. attach,
 * startOnboarding and completeOnboarding all move the status through setStatus, which emits
 * changed only on a real change.
 */
#include "settings/onboarding_notifier.h"

#include "settings/preferences_service.h"

namespace corvane {

OnboardingNotifier::OnboardingNotifier(PreferencesService *preferences, QObject *parent)
    : Observable(parent), m_preferences(nullptr)
{
    attach(preferences);
}

void OnboardingNotifier::attach(PreferencesService *preferences)
{
    m_preferences = preferences;
    setStatus(preferences && preferences->hasCompletedOnboarding() ? OnboardingStatus::completed
                                                                   : OnboardingStatus::notStarted);
}

void OnboardingNotifier::setStatus(OnboardingStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit changed();
}

void OnboardingNotifier::startOnboarding()
{
    setStatus(OnboardingStatus::inProgress);
    emit restarted();
}

QCoro::Task<void> OnboardingNotifier::completeOnboarding()
{
    if (m_preferences) {
        // Requires a recorded model before storing completion; if the awaited write throws, the
        // exception leaves here before setStatus, so the status stays in progress.
        if (!m_preferences->getInstalledModel())
            co_return;
        co_await m_preferences->setOnboardingCompleted();
    }
    setStatus(OnboardingStatus::completed);
}

void OnboardingNotifier::takePendingEnhanceText()
{
    const std::optional<QString> text = m_pending.get();
    // Whitespace-only text such as "  \n" leaves the enhancement cell untouched, so no enhancement
    // view opens.
    if (text && !text->trimmed().isEmpty())
        m_enhancing.set(*text);
}

} // namespace corvane
