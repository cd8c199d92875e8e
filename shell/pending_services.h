#pragma once

// Services the start-up sequence calls whose subsystems have not landed yet. Each does nothing
// and reports nothing; it is replaced by the real service when that subsystem lands, without
// changing the start-up order that calls it.

#include "core/observable.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// The first-run flow.
class OnboardingState {
public:
    void startOnboarding() { m_inProgress.set(true); }
    bool isInProgress() const { return m_inProgress.get(); }
    // Ends the flow; it stays in progress until a model is installed.
    void completeOnboarding(bool modelInstalled)
    {
        if (modelInstalled)
            m_inProgress.set(false);
    }
    // The root application watches this to show the onboarding screen.
    Observable &status() { return m_inProgress; }
    // Hands the text the flow asked to enhance to its enhancement view; nothing to hand yet.
    void takePendingEnhanceText() {}

private:
    Cell<bool> m_inProgress{false};
};

// The release manifest check: reports "no result" until the online services land, which counts
// as "no update required".
class VersionService {
public:
    QCoro::Task<bool> checkVersionSucceeded() { co_return false; }
};

} // namespace corvane
