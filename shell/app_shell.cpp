#include "shell/app_shell.h"

#include "ai_tools/ai_tools_providers.h"
#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "enhancement/enhancement_providers.h"
#include "desktop/context_overlay_service.h"
#include "desktop/desktop_providers.h"
#include "desktop/selection_capture.h"
#include "desktop/shortcut_service.h"
#include "desktop/single_instance_service.h"
#include "desktop/text_insertion_service.h"
#include "desktop/tray_service.h"
#include "host/platform_host.h"
#include "host/single_instance_host.h"
#include "library/app_database.h"
#include "library/import_export_service.h"
#include "library/library_providers.h"
#include "library/qt_file_dialogs.h"
#include "models/model_providers.h"
#include "models/model_recovery_screen.h"
#include "online/auth_providers.h"
#include "online/auth_screen.h"
#include "online/feedback_modal.h"
#include "online/online_providers.h"
#include "online/service_addresses.h"
#include "online/telemetry_service.h"
#include "online/update_screens.h"
#include "palette/command_palette_state.h"
#include "palette/palette_host.h"
#include "settings/mascot.h"
#include "settings/screens/onboarding_screen.h"
#include "settings/preferences_service.h"
#include "settings/settings_providers.h"
#include "settings/system_color_scheme.h"
#include "settings/theme_applier.h"
#include "settings/theme_notifier.h"
#include "settings/theme_resolver.h"
#include "shell/app_container.h"
#include "shell/corvane_app.h"
#include "shell/error_hooks.h"
#include "shell/launch_clock.h"
#include "shell/startup_trace.h"
#include "shell/window_service.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace corvane {

namespace {
constexpr int versionPollIntervalMs = 1800 * 1000;
constexpr int hideDelayAfterStartupMs = 300;
constexpr qint64 showCheckIntervalSecs = 300;
constexpr int trayOpenDelayMs = 100;
constexpr int enhanceCopyDelayMs = 100;
constexpr int enhanceReadDelayMs = 150;
constexpr int refocusDelayMs = 50;
// How long the prompt list stays unchanged before the memory its changes freed is released.
constexpr int releaseMemoryQuietMs = 500;
// The longest the store waits for the first frame before it serves anyway.
constexpr int storeHoldLimitMs = 2000;

QString runtimeDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return dir;
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}
} // namespace

AppShell::AppShell()
{
    m_versionPollTimer.setTimerType(Qt::PreciseTimer);
}

AppShell::~AppShell() = default;

WindowService &AppShell::windowService()
{
    if (!m_windowService) {
        m_windowService = std::make_unique<WindowService>(m_windowFacility);
        m_windowService->setHooks({
            [this](std::optional<QString> captured) {
                if (const auto call = palette().setSelectedText)
                    call(std::move(captured));
            },
            [this] { maybeCheckForUpdatesOnShow(); },
            [this] { return m_onboarding.isInProgress(); },
        });
    }
    return *m_windowService;
}

AppShell::PaletteCalls AppShell::palette() const
{
    // Nothing while another screen than the palette is shown: every call then does nothing.
    CommandPaletteScreenState *state = m_app ? m_app->commandPaletteState() : nullptr;
    if (!state)
        return {};
    return {
        [state](std::optional<QString> text) { state->setSelectedText(std::move(text)); },
        [state] { state->showSaveModal(); },
        [state](QString text) { state->showEnhancementModal(text); },
        [state] { state->showManualEnhanceEntry(); },
        [state] { return state->getSelectedPromptContentForEnhancement(); },
        [state](QString content) { state->handleTrayPromptContent(content); },
        [state] { state->showFeedbackModalFromTray(); },
        [state] { state->showSettingsModal(); },
        [state] { state->showAboutModal(); },
    };
}

void AppShell::connectRootApplication()
{
    PaletteHost host;
    host.insertText = [](QString text) { return TextInsertionService::insertText(std::move(text)); };
    host.checkAccessibility = [] { return TextInsertionService::checkAccessibility(); };
    host.requestAccessibility = [] { return TextInsertionService::requestAccessibility(); };
    host.hideWindow = [this] { return windowService().hide(); };
    // Without X11 there is no window to go back to and no keystroke to send: chosen text is
    // copied for the user to paste.
    host.pastesIntoApps = [this] { return globalShortcutsAvailable(); };
    m_app->setPaletteHost(std::move(host));

    CorvaneApp::ShellActions actions;
    actions.setWindowSize = [this](QSize logical) -> QCoro::Task<void> {
        m_windowFacility.setPhysicalSize(windowService().dpiAware(logical));
        co_return;
    };
    actions.centreWindow = [this]() -> QCoro::Task<void> {
        m_windowFacility.centreOnPointerScreen();
        co_return;
    };
    // The window is always on top from its first show and stays so.
    actions.setAlwaysOnTop = []() -> QCoro::Task<void> { co_return; };
    actions.initAccessibilityServices = [this] { return initAccessibilityServices(); };
    // Completion is stored, and onboarding ends, only once a model is installed.
    actions.completeOnboarding = [this] { return m_onboarding.completeOnboarding(); };
    actions.hideWindow = [this] { return windowService().hide(); };
    m_app->setShellActions(std::move(actions));

    m_fileDialogs = std::make_unique<QtFileDialogs>(m_windowFacility.window());
    m_importExport = std::make_unique<ImportExportService>(m_container->databaseProvider(), *m_fileDialogs);
    PaletteViews views;
    EnhancementProviders &enhancement = m_container->enhancement();
    views.enhancement = enhancement.enhancementViewFactoryProvider();
    views.titles = enhancement.titleSuggesterProvider();
    views.importExport = m_importExport.get();
    InstalledModelCell *installed = &m_container->models().installedModelProvider();
    views.installedModel = [installed] { return installed->get(); };
    views.newPromptShortcutLabel = [this] {
        return m_shortcutService->bindingFor(ShortcutAction::saveNewPrompt).displayString();
    };
    views.shortcuts = &m_desktop->shortcutControllerProvider();
    fillSettingsServices();
    views.settings = &m_settingsServices;
    views.banners = [this](QWidget *parent) {
        return makePaletteBanners(
            *m_online, [this] { return m_onboarding.status() == OnboardingStatus::completed; },
            &m_onboarding.statusValue(), parent);
    };
    views.feedback = [this](const QString &surface, QWidget *over) {
        FeedbackModal::open(m_online->feedbackServiceProvider(), &m_online->telemetryServiceProvider(), surface, over);
    };
    m_app->setPaletteViews(std::move(views));
    m_app->setUpdateRequiredScreenFactory([this](QWidget *parent) { return new UpdateRequiredModal(*m_online, parent); });

    ModelProviders &models = m_container->models();
    RecoveryStateCell *recovery = &models.recoveryStateProvider();
    m_app->setRecoveryScreenFactory([&models](QWidget *parent) { return new ModelRecoveryScreen(models, parent); });
    m_app->setOnboardingScreenFactory([this](QWidget *parent) -> QWidget * {
        QPointer<CorvaneApp> app = m_app;
        OnboardingScreen::Inputs inputs;
        inputs.onFinish = [app] {
            if (app)
                startDetached(app->finishOnboarding());
        };
        inputs.onSkipToEnd = inputs.onFinish;
        inputs.onCloseWindow = [this] { startDetached(windowService().hide()); };
        inputs.canFinishEarly = [this] {
            // Without an account service there is nobody to be signed in as: the model is enough.
            const bool signedIn = !m_settingsServices.signInPage || m_container->settings().authProvider().get().signedIn();
            return signedIn && m_container->models().installedModelProvider().get().has_value();
        };
        return new OnboardingFrame(m_settingsServices, m_onboarding,
                                   m_container->enhancement().enhancementViewFactoryProvider(), std::move(inputs),
                                   parent);
    });
    UpdateRequiredNotifier *updateRequired = &m_online->updateRequiredProvider();
    m_app->setRouteInputs({updateRequired, [updateRequired] { return updateRequired->get().visible; }},
                          {recovery, [recovery] { return recovery->get().has_value(); }},
                          {&m_onboarding.statusValue(), [this] { return m_onboarding.isInProgress(); }});
}

void AppShell::fillSettingsServices()
{
    SettingsServices &services = m_settingsServices;
    services.preferences = m_preferences.get();
    services.settings = &m_container->settings();
    services.launchAtStartup = &m_desktop->launchAtStartupProvider();
    services.contextOverlay = &m_desktop->contextOverlayProvider();
    services.overlayPermission = &m_desktop->overlayPermissionProvider();
    services.overlayService = &m_desktop->contextOverlayServiceProvider();
    services.shortcuts = &m_desktop->shortcutControllerProvider();
    services.models = &m_container->models();
    m_aiTools = std::make_unique<AiToolsProviders>();
    services.aiTools = m_aiTools.get();
    services.contextOverlayToggled = [this](bool on) {
        if (m_trayService)
            m_trayService->updateContextOverlayEnabled(on);
        if (!m_contextOverlayService)
            return;
        if (on)
            startDetached([](ContextOverlayService *overlay) -> QCoro::Task<void> { co_await overlay->start(); }(
                m_contextOverlayService.get()));
        else
            startDetached(m_contextOverlayService->stop());
    };
    services.websiteUrl = defaultWebsiteUrl();
    // The manual release check, with its toasts over the calling screen (or that checks are off).
    services.checkForUpdates = [this](QWidget *over) { startDetached(m_online->checkForUpdatesWithFeedback(over)); };
    services.clearTelemetryQueue = [this] { return m_online->telemetryServiceProvider().clearQueue(); };
    connectAccount();
}

void AppShell::connectAccount()
{
    // Without an account service the hooks stay empty: Settings disables "Sign in" and says
    // why, and onboarding has no sign-in page.
    AuthProviders *auth = m_online->auth();
    if (!auth)
        return;
    auth->publishTo(m_container->settings().authProvider());
    AuthNotifier *notifier = &auth->authProvider();
    // The browser must be able to come in front of the window while the user signs in.
    auth->browserAuthService().setAlwaysOnTop = [this](bool onTop) -> QCoro::Task<void> {
        m_windowFacility.setAlwaysOnTop(onTop);
        co_return;
    };
    m_settingsServices.signIn = [notifier] {
        startDetached([](AuthNotifier *notifier) -> QCoro::Task<void> { co_await notifier->signInWithBrowser(false); }(
            notifier));
    };
    m_settingsServices.cancelSignIn = [notifier] { startDetached(notifier->cancelSignIn()); };
    m_settingsServices.signOut = [notifier] { return notifier->signOut(); };
    m_settingsServices.signInPage = [notifier](std::function<void()> next, QWidget *parent) -> QWidget * {
        return new AuthScreen(*notifier, std::move(next), parent);
    };
    // A keyring that cannot keep the session is said once, beside the tray icon.
    Cell<QString> *notice = &auth->authService().secureStoreNotice();
    connect(notice, &Observable::changed, this, [this, notice] {
        if (!notice->get().isEmpty() && m_trayService)
            m_trayService->showNotice(QStringLiteral("Sign-in not saved"), notice->get());
    });
}

bool AppShell::start()
{
    // 3. Error hooks.
    ErrorHooks::install();
    // 4. Launch at login: set up only; nothing is registered here.
    m_launchAtLogin.setup(QStringLiteral("Corvane"), QCoreApplication::applicationFilePath());
    // 5. The window facility, and the native host that serves the host channels.
    m_windowFacility.initialise();
    m_platformHost = std::make_unique<PlatformHost>();
    // 6. Single instance: a later start hands over to us and exits.
    m_singleInstanceHost = std::make_unique<SingleInstanceHost>(runtimeDirectory());
    if (!m_singleInstanceHost->claimOrNotify())
        return false;
    m_singleInstance = std::make_unique<SingleInstanceService>([this] { return revealWindow(); });
    m_singleInstance->install();
    traceStartup("single instance claimed");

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
    // A returning user's first frame is the palette, whose empty state shows the mascot; its
    // pictures are made on worker threads while the rest of start-up runs.
    if (m_preferences->hasCompletedOnboarding())
        Buddy::prepare({BuddyMood::sleepy, BuddyMood::neutral}, 64);
    m_shortcutService = std::make_unique<ShortcutService>(m_preferences.get(), m_platformHost->hotkeys());
    co_await m_shortcutService->load();
    traceStartup("preferences and shortcuts loaded");
    // The online services' addresses are settings; unset, each service is off. Nothing here
    // touches the network or the telemetry queue: the first release check, the queue claim and
    // the first upload come after the first frame.
    OnlineProviders::Options onlineOptions;
    onlineOptions.deferTelemetryStart = true;
    m_online = std::make_unique<OnlineProviders>(m_preferences.get(), ServiceAddresses::load(m_preferences->filePath()),
                                                 std::move(onlineOptions));

    // 11. Guarded like its neighbours: an autostart entry that cannot be written must not keep
    // the tray and the window from coming.
    try {
        if (m_preferences->isLaunchAtStartupEnabled())
            co_await m_launchAtLogin.enable();
    } catch (...) {
        logLine(QStringLiteral("Launch at startup setup failed (non-fatal): ") + describeError(std::current_exception()));
    }

    // 12. The container, with its two fixed values.
    m_container = std::make_unique<AppContainer>(m_preferences.get(), m_shortcutService.get(),
                                                 &m_online->telemetryServiceProvider());
    // One consent answer for the banner, the Settings row and the onboarding page.
    m_online->useTelemetryConsent(m_container->settings().telemetryConsentProvider());
    m_desktop = std::make_unique<DesktopProviders>(m_preferences.get(), m_shortcutService.get(), &m_launchAtLogin);
    ErrorHooks::attachContainer(m_container.get());
    traceStartup("container created");

    // 13.
    m_onboarding.attach(m_preferences.get());
    if (!m_preferences->hasCompletedOnboarding())
        m_onboarding.startOnboarding();

    // 14. Reading the database value creates the store (opened on its first operation) and its
    // change watcher.
    AppDatabase &database = m_container->databaseProvider();
    // The library's first read (tens of milliseconds of the store worker's CPU with thousands of
    // prompts) waits until the first frame is drawn: on a two-core machine it would compete with
    // making and drawing the window. The palette shows its loading state meanwhile, and a query
    // typed before the list arrives is answered once it does.
    database.holdOperations();
    m_windowFacility.whenFirstFrameDrawn(&database, [&database] { database.resumeOperations(); });
    // Should no frame ever be drawn (no screen to draw on), the store still serves.
    QTimer::singleShot(storeHoldLimitMs, &database, [&database] { database.resumeOperations(); });
    traceStartup("store created");

    // 15-16. Tray.
    TrayService::Callbacks trayCallbacks{
        [this] { startDetached(revealWindow()); },
        [this] { startDetached(showThenOpenAfter(trayOpenDelayMs, [this] {
                     if (const auto call = palette().showSaveModal)
                         call();
                 })); },
        [this] { quit(); },
    };
    m_trayService = std::make_unique<TrayService>(m_container->library(), std::move(trayCallbacks), m_shortcutService.get());
    connect(m_trayService.get(), &TrayService::actions, this, &AppShell::handleTrayAction);
    connect(m_trayService.get(), &TrayService::promptContent, this, &AppShell::handleTrayPromptContent);
    traceStartup("tray created");

    // 17. The root application, in the chosen look from its first frame. The look goes on
    // before the widgets are made: a style sheet or font applied later re-polishes every widget.
    m_desktopColorScheme = std::make_unique<SystemColorScheme>();
    m_themeResolver = std::make_unique<ThemeResolver>(m_container->settings().themeProvider(), *m_desktopColorScheme);
    // The applier also puts the look back after every desktop palette change, which drops it.
    m_themeApplier = std::make_unique<ThemeApplier>([this](const ThemeLook &look) {
        if (m_app)
            m_app->applyLook(look);
        else
            applyToApplication(look);
    });
    m_themeApplier->setLook(m_themeResolver->look());
    traceStartup("theme applied");
    m_app = new CorvaneApp(*m_container, m_windowFacility.window());
    m_app->applyLook(m_themeApplier->shown());
    m_app->setWindowComposited(m_windowFacility.isComposited());
    connect(&m_windowFacility, &WindowFacility::compositingChanged, m_app, &CorvaneApp::setWindowComposited);
    connect(m_themeResolver.get(), &ThemeResolver::changed, m_app,
            [this] { m_themeApplier->setLook(m_themeResolver->look()); });
    connectRootApplication();
    // The window is on screen already (step 8): show and lay out the root now, so the first
    // frame cannot come before a queued show or layout request of the new widgets.
    m_app->show();
    m_windowFacility.window()->layout()->activate();
    traceStartup("root application created");
    connect(&m_container->library().promptsProvider(), &Observable::changed, this,
            [] { traceStartup("library read"); }, Qt::SingleShotConnection);

    // 18.
    m_online->telemetryServiceProvider().track(QStringLiteral("app_launched"));
    traceStartup("launched");

    // 19. Once, after the first frame. The facility remembers a frame drawn while the steps
    // above were waiting, so the callback cannot be missed.
    m_windowFacility.whenFirstFrameDrawn(this, [this] { startDetached(afterFirstFrame()); });
}

QCoro::Task<void> AppShell::afterFirstFrame()
{
    traceStartup("first frame drawn");
    TelemetryService &telemetry = m_online->telemetryServiceProvider();
    telemetry.track(QStringLiteral("startup_timing_recorded"), {{QStringLiteral("duration_ms"), elapsedMsSinceLaunch()}});
    // The queue's claim and its first write, kept off the first frame's path; the events recorded
    // until now are stored with the claim.
    telemetry.start();
    traceStartup("telemetry queue claimed");

    // The account is read from the keyring only now: its first D-Bus calls never hold up the
    // first frame.
    if (AuthProviders *auth = m_online->auth())
        auth->startLoading();
    try {
        co_await m_trayService->init();
        // The account line follows the account for the rest of the process.
        AccountStateCell &account = m_container->settings().authProvider();
        m_trayService->updateUserEmail(account.get().signedIn() ? account.get().email : std::nullopt);
        connect(&account, &Observable::changed, m_trayService.get(), [this, &account] {
            m_trayService->updateUserEmail(account.get().signedIn() ? account.get().email : std::nullopt);
        });
        logLine(QStringLiteral("Tray initialized with recent prompts"));
        traceStartup("tray initialised");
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
    releaseFreedMemoryAfterLibraryChanges();
}

void AppShell::releaseFreedMemoryAfterLibraryChanges()
{
    // Reading the library builds every prompt on the store's worker thread and copies and indexes
    // it on this one; every later change of the list (the store's first change check, a use, an
    // import) builds a new list and index beside the old one before freeing it. The allocator
    // keeps the pages those steps freed (megabytes for 10,000 prompts), partly in the worker's
    // own arena, which it never trims by itself. So once the list has been quiet for a moment,
    // they go back to the system.
    m_releaseMemoryTimer.setSingleShot(true);
    m_releaseMemoryTimer.setInterval(releaseMemoryQuietMs);
    connect(&m_releaseMemoryTimer, &QTimer::timeout, this, [first = true]() mutable {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        if (std::exchange(first, false))
            traceStartup("freed memory released");
    });
    AsyncValue<QList<Prompt>> &prompts = m_container->library().promptsProvider();
    connect(&prompts, &Observable::changed, this, [this] { m_releaseMemoryTimer.start(); });
    if (!prompts.isLoading())
        m_releaseMemoryTimer.start();
}

QCoro::Task<bool> AppShell::checkForUpdates()
{
    m_lastUpdateCheckAt = QDateTime::currentDateTime();
    // Any failure (release checks off included) is silent here and counts as "no update required".
    const VersionCheckResult result = co_await m_online->checkVersion();
    const auto *success = std::get_if<VersionCheckSuccess>(&result);
    if (!success)
        co_return false;
    co_return co_await m_online->applyVersionInfo(success->info);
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

void AppShell::maybeCheckForUpdatesOnShow()
{
    if (m_lastUpdateCheckAt && m_lastUpdateCheckAt->secsTo(QDateTime::currentDateTime()) < showCheckIntervalSecs)
        return;
    startDetached([](AppShell *self) -> QCoro::Task<void> { co_await self->checkForUpdates(); }(this));
}

QCoro::Task<void> AppShell::applyStartupRoute()
{
    if (!m_preferences->hasCompletedOnboarding()) {
        m_onboarding.startOnboarding();
        co_await registerOnboardingHotkeys();
        // The window stays up for the user to work in: give it the keyboard.
        m_windowFacility.focus();
        logLine(QStringLiteral("First run detected, showing onboarding"));
        co_return;
    }
    co_await initAccessibilityServices();
    if (co_await verifyInstalledModel()) {
        m_windowFacility.focus();
        logLine(QStringLiteral("Recovery surface active: keeping window visible"));
        co_return;
    }
    co_await delay(hideDelayAfterStartupMs);
    co_await windowService().hide();
    // The program goes to the tray and no show is expected soon: the window's image goes now.
    m_windowFacility.releaseHiddenImage();
    logLine(QStringLiteral("Window hidden, app running in tray"));
}

QCoro::Task<void> AppShell::registerHotkeys()
{
    ShortcutService::Handlers handlers;
    handlers[ShortcutAction::openPalette] = [this] { startDetached(windowService().toggle()); };
    handlers[ShortcutAction::saveNewPrompt] = [this] {
        startDetached(windowService().show());
        if (const auto call = palette().showSaveModal)
            call();
    };
    handlers[ShortcutAction::enhanceText] = [this] { startDetached(handleEnhanceHotkey()); };
    co_await m_shortcutService->registerAll(std::move(handlers));
}

bool AppShell::globalShortcutsAvailable() const
{
    return m_platformHost && m_platformHost->hotkeys();
}

void AppShell::reportShortcutsUnavailable()
{
    logLine(QStringLiteral("Global shortcuts unavailable: this session has no X11 display"));
    if (m_trayService)
        m_trayService->showNotice(QStringLiteral("Shortcuts unavailable"),
                                  QStringLiteral("Global shortcuts need an X11 session. Open Corvane from the tray icon; "
                                                 "a chosen prompt is copied for you to paste."));
}

QCoro::Task<void> AppShell::registerOnboardingHotkeys()
{
    if (!globalShortcutsAvailable()) {
        reportShortcutsUnavailable();
        co_return;
    }
    try {
        ShortcutService::Handlers handlers;
        handlers[ShortcutAction::enhanceText] = [this] { startDetached(handleEnhanceHotkey()); };
        co_await m_shortcutService->registerAll(std::move(handlers));
        logLine(QStringLiteral("Onboarding enhance hotkey registered"));
    } catch (...) {
        logLine(QStringLiteral("Failed to register onboarding enhance hotkey: ") + describeError(std::current_exception()));
        reportUnregisteredShortcuts();
    }
}

void AppShell::reportUnregisteredShortcuts()
{
    if (!m_trayService || !m_shortcutService)
        return;
    QStringList lines;
    for (ShortcutAction action : m_shortcutService->unregisteredActions())
        lines.append(m_shortcutService->bindingFor(action).displayString() + QStringLiteral(" (")
                     + shortcutAction::title(action) + QStringLiteral(")"));
    if (lines.isEmpty())
        return;
    // A combination another program holds must not fail silently: the log is not enough.
    m_trayService->showNotice(QStringLiteral("Shortcut unavailable"),
                              lines.join(QStringLiteral(", ")) + QStringLiteral(": ")
                                  + ShortcutRegistrationException::text());
}

QCoro::Task<void> AppShell::handleEnhanceHotkey()
{
    co_await triggerEnhancement();
}

QCoro::Task<void> AppShell::triggerEnhancement()
{
    if (m_onboarding.isInProgress()) {
        m_onboarding.takePendingEnhanceText();
        co_return;
    }
    co_await TextInsertionService::savePreviousApp();
    std::optional<QString> text = co_await TextInsertionService::getSelectedTextFromTerminal();
    // A host that reads selections directly has answered; the copy route is for the others.
    if (isBlank(text) && !co_await TextInsertionService::readsSelectionDirectly())
        text = co_await captureSelectionByCopy(enhanceCopyDelayMs, enhanceReadDelayMs);
    if (isBlank(text) && !windowService().isHidden()) {
        if (const auto call = palette().selectedPromptContentForEnhancement) {
            const std::optional<QString> highlighted = co_await call();
            if (!isBlank(highlighted))
                text = highlighted;
        }
    }
    co_await windowService().bringToFront();
    co_await delay(refocusDelayMs);
    m_windowFacility.focus();
    if (!isBlank(text)) {
        logLine(QStringLiteral("Enhance shortcut captured %1 characters").arg(text->size()));
        if (const auto call = palette().showEnhancementModal)
            call(*text);
    } else if (const auto call = palette().showManualEnhanceEntry) {
        call();
    }
}

QCoro::Task<void> AppShell::initAccessibilityServices()
{
    if (m_accessibilityStarted)
        co_return;
    m_accessibilityStarted = true;

    try {
        const bool want = m_preferences->isContextOverlayEnabled();
        m_contextOverlayService = std::make_unique<ContextOverlayService>(
            [this](QString text) { return handleOverlayClick(std::move(text)); },
            [this](bool permitted) { m_desktop->overlayPermissionProvider().set(permitted); });
        const bool running = co_await m_contextOverlayService->init(want);
        m_desktop->contextOverlayServiceProvider().set(m_contextOverlayService.get());
        m_desktop->overlayPermissionProvider().set(m_contextOverlayService->hasPermission());
        co_await m_contextOverlayService->setTheme(overlayThemeWord());
        connect(&m_container->settings().themeProvider(), &Observable::changed, this, [this] {
            if (m_contextOverlayService)
                startDetached(m_contextOverlayService->setTheme(overlayThemeWord()));
        });
        m_trayService->updateContextOverlayEnabled(want);
        const auto word = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
        logLine(QStringLiteral("Context overlay initialized (enabled: %1, running: %2, permission: %3)")
                    .arg(word(want), word(running), word(m_contextOverlayService->hasPermission())));
    } catch (...) {
        logLine(QStringLiteral("Context overlay init failed (non-fatal): ") + describeError(std::current_exception()));
    }

    if (!globalShortcutsAvailable()) {
        reportShortcutsUnavailable();
        co_return;
    }
    try {
        co_await registerHotkeys();
        logLine(QStringLiteral("Hotkeys registered"));
    } catch (...) {
        logLine(QStringLiteral("Failed to register hotkeys: ") + describeError(std::current_exception()));
        reportUnregisteredShortcuts();
    }
}

QString AppShell::overlayThemeWord() const
{
    switch (m_container->settings().themeProvider().theme()) {
    case AppThemeOption::system: return QStringLiteral("system");
    case AppThemeOption::light:
    case AppThemeOption::lightMinimal: return QStringLiteral("light");
    case AppThemeOption::dark:
    case AppThemeOption::darkMinimal: return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

QCoro::Task<void> AppShell::handleOverlayClick(QString text)
{
    co_await TextInsertionService::savePreviousApp();
    co_await windowService().bringToFront();
    co_await delay(refocusDelayMs);
    m_windowFacility.focus();
    logLine(QStringLiteral("Selection overlay clicked with %1 characters").arg(text.size()));
    if (const auto call = palette().showEnhancementModal)
        call(text);
}

QCoro::Task<void> AppShell::toggleContextOverlayFromTray()
{
    if (m_contextOverlayService)
        co_await m_contextOverlayService->toggle();
    if (m_preferences)
        co_await m_preferences->setContextOverlayEnabled(!m_preferences->isContextOverlayEnabled());
}

QCoro::Task<void> AppShell::showThenOpenAfter(int delayMs, std::function<void()> open)
{
    startDetached(windowService().show());
    co_await delay(delayMs);
    open();
}

void AppShell::handleTrayAction(TrayAction action)
{
    switch (action) {
    case TrayAction::enhanceText:
        startDetached(triggerEnhancement());
        break;
    case TrayAction::toggleContextOverlay:
        startDetached(toggleContextOverlayFromTray());
        break;
    case TrayAction::showSettings:
        if (const auto call = palette().showSettingsModal)
            call();
        break;
    case TrayAction::showAbout:
        if (const auto call = palette().showAboutModal)
            call();
        break;
    case TrayAction::replayOnboarding:
        m_onboarding.startOnboarding();
        startDetached(windowService().show());
        break;
    case TrayAction::sendFeedback:
        startDetached(showThenOpenAfter(trayOpenDelayMs, [this] {
            if (const auto call = palette().showFeedbackModalFromTray)
                call();
        }));
        break;
    }
}

void AppShell::handleTrayPromptContent(const QString &content)
{
    if (const auto call = palette().handleTrayPromptContent)
        call(content);
}

QCoro::Task<bool> AppShell::verifyInstalledModel()
{
    ModelProviders &models = m_container->models();
    const StartupModelResolution resolution = co_await models.resolveStartupModel();
    if (!resolution.recovery)
        co_return false;
    models.recoveryStateProvider().set(resolution.recovery);
    co_return true;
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
