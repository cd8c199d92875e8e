#pragma once

#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

class PreferencesService;

enum class OnboardingStatus { notStarted, inProgress, completed };

// Where the user is in the first-run flow (the value behind onboardingProvider), and the three
// texts that carry the try-it page's enhancement between the page, the enhance shortcut and the
// enhancement view laid over the flow. UI thread only.
class OnboardingNotifier : public Observable {
    Q_OBJECT
public:
    // preferences may be null (nothing is stored; completing then always completes). Not owned.
    explicit OnboardingNotifier(PreferencesService *preferences = nullptr, QObject *parent = nullptr);
    // Reads the stored completion again from `preferences`: completed, else not started.
    void attach(PreferencesService *preferences);

    OnboardingStatus status() const { return m_status; }
    bool isInProgress() const { return m_status == OnboardingStatus::inProgress; }

    // In progress; nothing is stored. Tells restarted() so a flow already on screen goes back to
    // its first page.
    void startOnboarding();
    // With preferences and no installed model recorded, nothing happens (the flow stays in
    // progress). Otherwise stores completion and switches to completed.
    QCoro::Task<void> completeOnboarding();

    // The try-it field's current text (pendingOnboardingEnhanceTextProvider).
    Cell<std::optional<QString>> &pendingEnhanceText() { return m_pending; }
    // The text the enhancement view over the flow works on; the view shows while it is set
    // (onboardingEnhanceTextProvider).
    Cell<std::optional<QString>> &enhanceText() { return m_enhancing; }
    // An accepted result on its way back to the try-it field (onboardingEnhancedResultProvider).
    Cell<std::optional<QString>> &enhancedResult() { return m_result; }

    // The enhance shortcut while the flow is in progress: the try-it text, when not blank, goes to
    // the enhancement view. Nothing else.
    void takePendingEnhanceText();

    // The status as a route input (the root watches it).
    Observable &statusValue() { return *this; }

signals:
    void restarted();

private:
    void setStatus(OnboardingStatus status);

    PreferencesService *m_preferences;
    OnboardingStatus m_status = OnboardingStatus::notStarted;
    Cell<std::optional<QString>> m_pending;
    Cell<std::optional<QString>> m_enhancing;
    Cell<std::optional<QString>> m_result;
};

} // namespace corvane
