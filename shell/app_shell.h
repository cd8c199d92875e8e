#pragma once

#include "desktop/launch_at_login.h"
#include "settings/onboarding_notifier.h"
#include "settings/screens/settings_services.h"
#include "shell/pending_services.h"
#include "shell/window_facility.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AiToolsProviders;
class AppContainer;
class OnlineProviders;
class ImportExportService;
class QtFileDialogs;
class ContextOverlayService;
class CorvaneApp;
class DesktopProviders;
class PlatformHost;
class PreferencesService;
class ShortcutService;
class SingleInstanceHost;
class SingleInstanceService;
class SystemColorScheme;
class ThemeApplier;
class ThemeResolver;
class TrayService;
class WindowService;
enum class TrayAction;

// The composition root: owns the process-wide objects for the life of the process and brings
// them up in the fixed start-up order. Members are declared in that order, so they are torn down
// in reverse. UI thread only.
class AppShell : public QObject {
    Q_OBJECT
public:
    // The palette screen's operations the shell calls. Each does nothing while unset (the palette
    // screen is not shown).
    struct PaletteCalls {
        std::function<void(std::optional<QString>)> setSelectedText;
        std::function<void()> showSaveModal;
        std::function<void(QString)> showEnhancementModal;
        std::function<void()> showManualEnhanceEntry;
        std::function<QCoro::Task<std::optional<QString>>()> selectedPromptContentForEnhancement;
        std::function<void(QString)> handleTrayPromptContent;
        std::function<void()> showFeedbackModalFromTray;
        std::function<void()> showSettingsModal;
        std::function<void()> showAboutModal;
    };

    AppShell();
    ~AppShell() override;

    // Steps 3-19 of start-up. Returns false when another instance is already running (it has been
    // told to show its window and this process should exit).
    bool start();

    // What the tray's "Quit" does: destroys the window, which ends the process.
    void quit();

    WindowService &windowService();
    AppContainer *container() const { return m_container.get(); }
    OnlineProviders *online() const { return m_online.get(); }
    TrayService *trayService() const { return m_trayService.get(); }
    ShortcutService *shortcutService() const { return m_shortcutService.get(); }
    DesktopProviders *desktop() const { return m_desktop.get(); }

private:
    QCoro::Task<void> startAsync();
    QCoro::Task<void> afterFirstFrame();
    void releaseFreedMemoryAfterLibraryChanges();
    QCoro::Task<bool> checkForUpdates();
    void startVersionPolling();
    void maybeCheckForUpdatesOnShow();
    QCoro::Task<void> applyStartupRoute();
    QCoro::Task<bool> verifyInstalledModel();
    QCoro::Task<void> revealWindow();
    QCoro::Task<void> initAccessibilityServices();
    QCoro::Task<void> registerHotkeys();
    QCoro::Task<void> registerOnboardingHotkeys();
    QCoro::Task<void> handleEnhanceHotkey();
    QCoro::Task<void> triggerEnhancement();
    QCoro::Task<void> handleOverlayClick(QString text);
    QCoro::Task<void> toggleContextOverlayFromTray();
    QCoro::Task<void> showThenOpenAfter(int delayMs, std::function<void()> open);
    void handleTrayAction(TrayAction action);
    void handleTrayPromptContent(const QString &content);
    void reportUnregisteredShortcuts();
    // False on a session without X11 (no global shortcuts, no synthetic paste).
    bool globalShortcutsAvailable() const;
    void reportShortcutsUnavailable();
    QString overlayThemeWord() const;
    PaletteCalls palette() const;
    // The palette's host hooks and the root application's shell actions.
    void connectRootApplication();
    void fillSettingsServices();
    // The account service's sign-in, when one is configured: the screens' hooks, the account
    // state they read, and the window's always-on-top switch during the browser round trip.
    void connectAccount();

    // As early as possible: errors, the window, the native host and the single-instance claim.
    LaunchAtLogin m_launchAtLogin;
    WindowFacility m_windowFacility;
    std::unique_ptr<PlatformHost> m_platformHost;
    std::unique_ptr<SingleInstanceHost> m_singleInstanceHost;
    std::unique_ptr<SingleInstanceService> m_singleInstance;
    // Core services.
    std::unique_ptr<PreferencesService> m_preferences;
    std::unique_ptr<ShortcutService> m_shortcutService;
    // Release checks, telemetry and their screens; the container records events through it.
    std::unique_ptr<OnlineProviders> m_online;
    std::unique_ptr<AppContainer> m_container;
    std::unique_ptr<DesktopProviders> m_desktop;
    // Markdown import and export, answered by the platform's file dialogs over the window.
    std::unique_ptr<QtFileDialogs> m_fileDialogs;
    std::unique_ptr<ImportExportService> m_importExport;
    // What Settings, About and onboarding reach; filled with the root application.
    SettingsServices m_settingsServices;
    std::unique_ptr<AiToolsProviders> m_aiTools;
    OnboardingNotifier m_onboarding;
    std::unique_ptr<TrayService> m_trayService;
    std::unique_ptr<SystemColorScheme> m_desktopColorScheme;
    std::unique_ptr<ThemeResolver> m_themeResolver;
    std::unique_ptr<ThemeApplier> m_themeApplier;
    QPointer<CorvaneApp> m_app;
    // Weak, lazy or periodic.
    std::unique_ptr<WindowService> m_windowService;
    std::unique_ptr<ContextOverlayService> m_contextOverlayService;
    std::optional<QDateTime> m_lastUpdateCheckAt;
    QTimer m_versionPollTimer;
    QTimer m_releaseMemoryTimer;
    bool m_accessibilityStarted = false;
};

} // namespace corvane
