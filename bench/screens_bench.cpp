// How long Settings and About take to open, and an onboarding page to change, counting our own
// work only: building the page, laying it out and painting its first frame (the slide animation
// is left out). Median of several openings; prints "name=value" lines.

#include "core/installed_model.h"
#include "desktop/desktop_providers.h"
#include "desktop/launch_at_login.h"
#include "inference/inference_providers.h"
#include "models/model_providers.h"
#include "settings/app_theme.h"
#include "settings/onboarding_notifier.h"
#include "settings/preferences_service.h"
#include "settings/screens/onboarding_screen.h"
#include "settings/screens/settings_screen.h"
#include "settings/settings_providers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>

using namespace corvane;

namespace {
constexpr int runs = 15;

// Runs the event loop briefly so queued work (a catalogue load, deferred deletes) is out of the way.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// CPU time of this thread: on a shared, loaded machine the wall clock also counts the time other
// programs held the processor.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
};

// Build, lay out at the window's size and paint once, synchronously.
Timing timeOpen(const std::function<QWidget *(QWidget *)> &make, QWidget &window)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuMs();
    QWidget *page = make(&window);
    page->setGeometry(window.rect());
    page->show();
    page->repaint();
    const Timing timing{timer.nsecsElapsed() / 1e6, threadCpuMs() - cpuStart};
    delete page;
    return timing;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    applyToApplication(AppTheme::lightFor(AppThemeOption::light));
    PreferencesService preferences(dir.filePath(QStringLiteral("corvane.ini")));
    SettingsProviders settings(&preferences);
    LaunchAtLogin launchAtLogin;
    launchAtLogin.setup(QStringLiteral("Corvane"), QStringLiteral("/usr/bin/corvane"));
    DesktopProviders desktop(&preferences, nullptr, &launchAtLogin);
    InferenceProviders inference([]() -> QCoro::Task<std::optional<InstalledModel>> { co_return std::nullopt; });
    ModelProviders models(&preferences, &inference, nullptr);

    SettingsServices services;
    services.preferences = &preferences;
    services.settings = &settings;
    services.launchAtStartup = &desktop.launchAtStartupProvider();
    services.contextOverlay = &desktop.contextOverlayProvider();
    services.overlayPermission = &desktop.overlayPermissionProvider();
    services.overlayService = &desktop.contextOverlayServiceProvider();
    services.shortcuts = &desktop.shortcutControllerProvider();
    services.models = &models;

    QWidget window;
    window.resize(680, 420);
    window.show();
    models.modelCatalogProvider();
    settle(300);

    std::vector<double> settingsMs, settingsCpuMs;
    std::vector<double> aboutMs, aboutCpuMs;
    for (int i = 0; i < runs; ++i) {
        const Timing settingsOpen =
            timeOpen([&](QWidget *parent) { return new SettingsScreen(services, {}, parent); }, window);
        settingsMs.push_back(settingsOpen.wallMs);
        settingsCpuMs.push_back(settingsOpen.cpuMs);
        const Timing aboutOpen = timeOpen([&](QWidget *parent) { return new AboutScreen(services, {}, parent); }, window);
        aboutMs.push_back(aboutOpen.wallMs);
        aboutCpuMs.push_back(aboutOpen.cpuMs);
        settle(5);
    }

    // Every page change of a flow, each page built on first reach as a user meets it.
    window.resize(680, 600);
    std::vector<double> pageMs;
    for (int i = 0; i < 3; ++i) {
        OnboardingNotifier onboarding(&preferences);
        onboarding.startOnboarding();
        auto *screen = new OnboardingScreen(services, onboarding, {}, &window);
        screen->setGeometry(window.rect());
        screen->show();
        settle(50);
        for (int page = 1; page < screen->steps().size(); ++page) {
            QElapsedTimer timer;
            timer.start();
            screen->goTo(page, false);
            screen->repaint();
            pageMs.push_back(timer.nsecsElapsed() / 1e6);
            settle(20);
        }
        delete screen;
    }
    std::printf("settings_open_ms=%.2f\n", median(settingsMs));
    std::printf("settings_open_cpu_ms=%.2f\n", median(settingsCpuMs));
    std::printf("about_open_ms=%.2f\n", median(aboutMs));
    std::printf("about_open_cpu_ms=%.2f\n", median(aboutCpuMs));
    std::printf("onboarding_page_change_ms=%.2f\n", median(pageMs));
    std::printf("onboarding_page_change_max_ms=%.2f\n", *std::max_element(pageMs.begin(), pageMs.end()));
    return 0;
}
