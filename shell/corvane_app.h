#pragma once

#include "palette/command_palette_screen.h"
#include "palette/palette_host.h"
#include "palette/palette_views.h"
#include "settings/app_theme.h"
#include "shell/route.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;

namespace corvane {

class AppContainer;
class GlowBorderOverlay;

// The root application: fills the window and shows one of four screens, chosen from four watched
// values whenever one of them changes (update required, model recovery, onboarding, palette). It
// paints the floating frame every screen sits in and follows theme changes. The palette's state
// lives as long as this object; the shell reaches it through commandPaletteState() only while the
// palette is the screen on show. UI thread only.
class CorvaneApp : public QWidget {
    Q_OBJECT
public:
    // What the root asks of the shell around it (window size, always-on-top, the desktop services
    // that start once onboarding is done). Empty hooks do nothing.
    struct ShellActions {
        std::function<QCoro::Task<void>(QSize logical)> setWindowSize;
        std::function<QCoro::Task<void>()> centreWindow;
        std::function<QCoro::Task<void>()> setAlwaysOnTop;
        std::function<QCoro::Task<void>()> initAccessibilityServices;
        std::function<QCoro::Task<void>()> completeOnboarding;
        std::function<QCoro::Task<void>()> hideWindow;
    };

    // Makes a route's screen that a subsystem provides (the model recovery screen); null gives
    // that route's placeholder.
    using ScreenFactory = std::function<QWidget *(QWidget *parent)>;

    CorvaneApp(AppContainer &container, QWidget *window);
    ~CorvaneApp() override;

    void applyLook(const ThemeLook &look);
    // Whether a compositor blends the window: the glow then lies around the frame, in the
    // window's see-through margins; without one the window is cut to the frame and the glow is
    // drawn just inside its edge.
    void setWindowComposited(bool composited);
    const ThemeLook &look() const { return m_look; }

    // The route inputs; each is re-read whenever its value tells of a change. Set before or after
    // the first route choice; the route is chosen again at once.
    void setRouteInputs(RouteInput updateRequired, RouteInput recovery, RouteInput onboarding);
    void setShellActions(ShellActions actions) { m_actions = std::move(actions); }
    void setPaletteHost(PaletteHost host);
    void setPaletteViews(PaletteViews views);
    void setRecoveryScreenFactory(ScreenFactory factory);
    // The update-required screen shown inside the frame on that route.
    void setUpdateRequiredScreenFactory(ScreenFactory factory);
    // What the onboarding frame shows; null gives a welcome page that finishes onboarding.
    void setOnboardingScreenFactory(ScreenFactory factory);

    AppRoute route() const { return m_route; }
    // Null while another route is on screen: the shell's calls into the palette then do nothing.
    CommandPaletteScreenState *commandPaletteState();
    CommandPaletteScreen *paletteScreen() const { return m_palette; }
    QWidget *currentScreen() const;

    // Onboarding's end: always on top, the desktop services, completion, then hide.
    QCoro::Task<void> finishOnboarding();

signals:
    void routeChanged(corvane::AppRoute route);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void chooseRoute();
    void showRoute(AppRoute route);
    QWidget *makeScreen(AppRoute route);
    void setFrameBorderVisible(bool visible);

    AppContainer &m_container;
    ThemeLook m_look;
    ShellActions m_actions;
    PaletteHost m_host;
    PaletteViews m_views;
    ScreenFactory m_recoveryFactory;
    ScreenFactory m_updateRequiredFactory;
    ScreenFactory m_onboardingFactory;
    RouteInput m_inputs[3];
    QList<QMetaObject::Connection> m_inputConnections;

    std::unique_ptr<CommandPaletteScreenState> m_paletteState;
    QStackedWidget *m_stack = nullptr;
    QPointer<CommandPaletteScreen> m_palette;
    QPointer<QWidget> m_routeScreen;
    GlowBorderOverlay *m_glow = nullptr;
    AppRoute m_route = AppRoute::palette;
    bool m_routeChosen = false;
    bool m_frameBorderVisible = true;
};

} // namespace corvane
