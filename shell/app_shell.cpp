#include "shell/app_shell.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "library/library_providers.h"
#include "settings/preferences_service.h"
#include "settings/settings_providers.h"
#include "settings/system_color_scheme.h"
#include "settings/theme_notifier.h"
#include "settings/theme_resolver.h"
#include "shell/app_container.h"
#include "shell/corvane_app.h"
#include "shell/error_hooks.h"
#include "shell/launch_clock.h"
#include "shell/single_instance.h"
#include "shell/window_service.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace corvane {

namespace {
constexpr int versionPollIntervalMs = 1800 * 1000;
constexpr int hideDelayAfterStartupMs = 300;

QString runtimeDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return dir;
}
} // namespace

AppShell::AppShell()
{
    m_versionPollTimer.setTimerType(Qt::PreciseTimer);
}

AppShell::~AppShell() = default;

WindowService &AppShell::windowService()
{
    if (!m_windowService)
        m_windowService = std::make_unique<WindowService>(m_windowFacility);
    return *m_windowService;
}

bool AppShell::start()
{
    // 3. Error hooks.
    ErrorHooks::install();
    // 4. Launch at login: set up only; nothing is registered here.
    m_launchAtLogin.setup(QStringLiteral("Corvane"), QCoreApplication::applicationFilePath());
    // 5. The window facility.
    m_windowFacility.initialise();
    // 6. Single instance: a later start hands over to us and exits.
    m_singleInstanceHost = std::make_unique<SingleInstanceHost>(runtimeDirectory());
    if (!m_singleInstanceHost->claimOrNotify())
        return false;
    m_singleInstance = std::make_unique<SingleInstanceService>([this] { return revealWindow(); });
    m_singleInstance->install(m_singleInstanceHost.get());

    startDetached(startAsync());
    return true;
}

QCoro::Task<void> AppShell::startAsync()
{
    // 7-8. Size for the pixel density, then the first show with the window options.
    WindowOptions options;
    options.physicalSize = windowService().dpiAwareWindowSize();
    m_windowFacility.waitUntilReadyToShow(options, [this] {
        m_windowFacility.setPreventClose(true);
        m_windowFacility.show();
    });

    // 9-10. Preferences, then the shortcut bindings.
    m_preferences = std::make_unique<PreferencesService>();
    m_shortcutService = std::make_unique<ShortcutService>(m_preferences.get());
    co_await m_shortcutService->load();

    // 11.
    if (m_preferences->isLaunchAtStartupEnabled())
        co_await m_launchAtLogin.enable();

    // 12. The container, with its two fixed values.
    m_container = std::make_unique<AppContainer>(m_preferences.get(), m_shortcutService.get(), &m_telemetry);
    ErrorHooks::attachContainer(m_container.get());

    // 13.
    if (!m_preferences->hasCompletedOnboarding())
        m_onboarding.startOnboarding();

    // 14. Reading the database value creates the store (opened on its first operation) and its
    // change watcher.
    m_container->databaseProvider();

    // 15-16. Tray.
    m_trayService = std::make_unique<TrayService>();

    // 17. The root application.
    m_app = new CorvaneApp(*m_container, m_windowFacility.window());
    m_desktopColorScheme = std::make_unique<SystemColorScheme>();
    m_themeResolver = std::make_unique<ThemeResolver>(m_container->settings().themeProvider(), *m_desktopColorScheme);
    applyCurrentTheme();
    connect(m_themeResolver.get(), &ThemeResolver::changed, m_app, [this] { applyCurrentTheme(); });
    // A desktop theme switch may reset per-class palettes even when the resolved look stays.
    connect(m_desktopColorScheme.get(), &SystemColorScheme::changed, m_app, [this] { applyCurrentTheme(); });

    // 18.
    m_telemetry.track(QStringLiteral("app_launched"));

    // 19. Once, after the first frame.
    connect(&m_windowFacility, &WindowFacility::firstFrameDrawn, this,
            [this] { startDetached(afterFirstFrame()); }, Qt::SingleShotConnection);
}

void AppShell::applyCurrentTheme()
{
    if (m_app)
        m_app->applyLook(m_themeResolver->look());
}

QCoro::Task<void> AppShell::afterFirstFrame()
{
    m_telemetry.track(QStringLiteral("startup_timing_recorded"),
                      {{QStringLiteral("duration_ms"), elapsedMsSinceLaunch()}});

    try {
        co_await m_trayService->init();
    } catch (...) {
        logLine(QStringLiteral("Tray init failed (non-fatal): ") + describeError(std::current_exception()));
    }

    if (co_await checkForUpdates())
        co_return;
    startVersionPolling();

    try {
        co_await applyStartupRoute();
    } catch (...) {
        logLine(QStringLiteral("Startup routing failed: ") + describeError(std::current_exception()));
    }
}

QCoro::Task<bool> AppShell::checkForUpdates()
{
    m_lastUpdateCheckAt = QDateTime::currentDateTime();
    // Without a release manifest there is never a successful result, which counts as "no
    // update required".
    const bool succeeded = co_await m_versionService.checkVersionSucceeded();
    Q_UNUSED(succeeded);
    co_return false;
}

void AppShell::startVersionPolling()
{
    m_versionPollTimer.stop();
    m_versionPollTimer.disconnect();
    connect(&m_versionPollTimer, &QTimer::timeout, this, [this] {
        startDetached([](AppShell *self) -> QCoro::Task<void> { co_await self->checkForUpdates(); }(this));
    });
    m_versionPollTimer.start(versionPollIntervalMs);
}

QCoro::Task<void> AppShell::applyStartupRoute()
{
    if (!m_preferences->hasCompletedOnboarding()) {
        m_onboarding.startOnboarding();
        logLine(QStringLiteral("First run detected, showing onboarding"));
        co_return;
    }
    co_await initAccessibilityServices();
    if (co_await verifyInstalledModel()) {
        logLine(QStringLiteral("Recovery surface active: keeping window visible"));
        co_return;
    }
    co_await delay(hideDelayAfterStartupMs);
    co_await windowService().hide();
    logLine(QStringLiteral("Window hidden, app running in tray"));
}

QCoro::Task<void> AppShell::initAccessibilityServices()
{
    if (m_accessibilityStarted)
        co_return;
    m_accessibilityStarted = true;
    // The selection overlay and the global shortcuts start here when desktop integration lands.
}

QCoro::Task<bool> AppShell::verifyInstalledModel()
{
    // The start-up model resolution joins with model management; until then no recovery state.
    co_return StartupModelResolution{}.needsRecovery;
}

QCoro::Task<void> AppShell::revealWindow()
{
    co_await windowService().show();
}

void AppShell::quit()
{
    m_windowFacility.destroy();
}

} // namespace corvane
