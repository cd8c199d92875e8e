#pragma once

#include "core/telemetry.h"
#include "shell/launch_at_login.h"
#include "shell/pending_services.h"
#include "shell/window_facility.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace corvane {

class AppContainer;
class CorvaneApp;
class PreferencesService;
class SystemColorScheme;
class ThemeResolver;
class SingleInstanceHost;
class SingleInstanceService;
class WindowService;

// The composition root: owns the process-wide objects for the life of the process and brings
// them up in the fixed start-up order. Members are declared in that order, so they are torn down
// in reverse. UI thread only.
class AppShell : public QObject {
    Q_OBJECT
public:
    AppShell();
    ~AppShell() override;

    // Steps 3-19 of start-up. Returns false when another instance is already running (it has been
    // told to show its window and this process should exit).
    bool start();

    // What the tray's "Quit" does: destroys the window, which ends the process.
    void quit();

    WindowService &windowService();
    AppContainer *container() const { return m_container.get(); }

private:
    QCoro::Task<void> startAsync();
    QCoro::Task<void> afterFirstFrame();
    QCoro::Task<bool> checkForUpdates();
    void startVersionPolling();
    QCoro::Task<void> applyStartupRoute();
    QCoro::Task<bool> verifyInstalledModel();
    QCoro::Task<void> revealWindow();
    QCoro::Task<void> initAccessibilityServices();
    void applyCurrentTheme();

    // As early as possible: errors, the window, and the single-instance claim.
    LaunchAtLogin m_launchAtLogin;
    WindowFacility m_windowFacility;
    std::unique_ptr<SingleInstanceHost> m_singleInstanceHost;
    std::unique_ptr<SingleInstanceService> m_singleInstance;
    // Core services.
    std::unique_ptr<PreferencesService> m_preferences;
    std::unique_ptr<ShortcutService> m_shortcutService;
    NullTelemetrySink m_telemetry;
    std::unique_ptr<AppContainer> m_container;
    OnboardingState m_onboarding;
    std::unique_ptr<TrayService> m_trayService;
    std::unique_ptr<SystemColorScheme> m_desktopColorScheme;
    std::unique_ptr<ThemeResolver> m_themeResolver;
    QPointer<CorvaneApp> m_app;
    // Weak, lazy or periodic.
    std::unique_ptr<WindowService> m_windowService;
    VersionService m_versionService;
    std::optional<QDateTime> m_lastUpdateCheckAt;
    QTimer m_versionPollTimer;
    bool m_accessibilityStarted = false;
};

} // namespace corvane
