#pragma once

// Services the start-up sequence calls whose subsystems have not landed yet. Each does nothing
// and reports nothing; it is replaced by the real service when that subsystem lands, without
// changing the start-up order that calls it.

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

class PreferencesService;

// Global shortcuts (bindings, registration).
class ShortcutService {
public:
    explicit ShortcutService(PreferencesService *preferences) : m_preferences(preferences) {}
    QCoro::Task<void> load() { co_return; }

private:
    [[maybe_unused]] PreferencesService *m_preferences;
};

// Tray icon and menu.
class TrayService {
public:
    QCoro::Task<void> init() { co_return; }
};

// The first-run flow.
class OnboardingState {
public:
    void startOnboarding() {}
};

// The release manifest check: reports "no result" until the online services land, which counts
// as "no update required".
class VersionService {
public:
    QCoro::Task<bool> checkVersionSucceeded() { co_return false; }
};

// Model installation and recovery: no recovery state until model management lands.
struct StartupModelResolution {
    bool needsRecovery = false;
};

} // namespace corvane
