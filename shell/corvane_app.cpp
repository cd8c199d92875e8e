/*
 * Builds the root widget that fills the window and swaps screens in a stacked widget according to
 * a route chosen from three watched inputs. setRouteInputs subscribes to each input's change
 * signal and calls chooseRoute, which asks the free chooseRoute function for a route and calls
 * showRoute only on the first choice or when the route differs. The palette screen is made once
 * and stays in the stack, while any other route's screen is built by makeScreen and deleted on the
 * next showRoute call. The frame's border and the glow overlay are switched as opposites, and
 * paintEvent draws the rounded frame in the current look's colours.
 */
#include "shell/corvane_app.h"

#include "core/async.h"
#include "dialogs/toast.h"
#include "enhancement/glow_border_overlay.h"
#include "library/library_providers.h"
#include "palette/command_palette_screen.h"
#include "palette/command_palette_state.h"
#include "palette/search_providers.h"
#include "shell/app_container.h"
#include "shell/window_facility.h"
#include "shell/window_service.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {
// The painted frame uses the same corner radius as WindowFacility's frame, so the surface and the
// border follow one curve.
constexpr qreal frameRadius = WindowFacility::frameCornerRadius;

// A centred 15-point demi-bold title for the fallback screens; the passed parent owns the label.
QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSize(15);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// A centred, word-wrapped paragraph under a heading on the same fallback screens.
QLabel *body(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// The update-required route: the release check's screen inside the frame. Without one (a build
// wired without online services) it says what is needed and offers nothing that pretends to update.
class UpdateRequiredWrapper : public QWidget {
public:
    // With a factory, its screen fills the wrapper edge to edge. Without one, the fallback text
    // sits centred vertically between two equal stretches.
    UpdateRequiredWrapper(const CorvaneApp::ScreenFactory &content, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("UpdateRequiredWrapper"));
        auto *column = new QVBoxLayout(this);
        if (content) {
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(content(this));
            return;
        }
        column->addStretch(1);
        column->addWidget(heading(QStringLiteral("Update required"), this));
        column->addWidget(body(QStringLiteral("This version of Corvane is no longer supported. "
                                              "Please install the latest version."),
                               this));
        column->addStretch(1);
    }
};

// The recovery route's screen until model management provides its own.
class RecoveryPlaceholder : public QWidget {
public:
    explicit RecoveryPlaceholder(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("RecoveryPlaceholder"));
        auto *column = new QVBoxLayout(this);
        column->addStretch(1);
        column->addWidget(heading(QStringLiteral("Your local model needs attention"), this));
        column->addWidget(body(QStringLiteral("The installed model file is missing or has changed."), this));
        column->addStretch(1);
    }
};

// The onboarding route: sizes the window for onboarding while it is shown and back to the
// palette's size when it goes. The onboarding screens themselves come with their own flow; until
// then a welcome page finishes onboarding.
class OnboardingWrapper : public QWidget {
public:
    // m_actions is a copy taken now, so a later setShellActions call does not reach a wrapper that
    // already exists.
    OnboardingWrapper(CorvaneApp &app, const CorvaneApp::ShellActions &actions,
                      const CorvaneApp::ScreenFactory &content, QWidget *parent)
        : QWidget(parent), m_actions(actions)
    {
        setObjectName(QStringLiteral("OnboardingWrapper"));
        auto *column = new QVBoxLayout(this);
        if (content) {
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(content(this));
            return;
        }
        column->addStretch(1);
        column->addWidget(heading(QStringLiteral("Welcome to Corvane"), this));
        column->addWidget(body(QStringLiteral("Press your shortcut anywhere, find a prompt in a few keystrokes, "
                                              "and it lands where you were typing."),
                               this));
        auto *finish = new QPushButton(QStringLiteral("Get started"), this);
        finish->setObjectName(QStringLiteral("finishOnboardingButton"));
        // The button's lambda captures the app by reference. The app owns the stack that parents
        // this wrapper, so the app exists whenever the button can be clicked. A click handler
        // cannot await, so the coroutine is started detached.
        connect(finish, &QPushButton::clicked, this, [&app] { startDetached(app.finishOnboarding()); });
        column->addWidget(finish, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    // Runs whenever showRoute deletes this screen, that is, whenever onboarding's screen is
    // replaced. It puts the window back to the palette's size, and starts the resize detached
    // because a destructor cannot await.
    ~OnboardingWrapper() override
    {
        if (m_actions.setWindowSize)
            startDetached(m_actions.setWindowSize(WindowService::normalLogicalSize));
    }

protected:
    // After the first frame: a resize before the window's first show would be undone by it.
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        // m_resized makes the onboarding resize happen once, on the first paint only. The
        // zero-delay timer moves the resize out of the paint handler itself.
        if (m_resized)
            return;
        m_resized = true;
        QTimer::singleShot(0, this, [this] { startDetached(resizeForOnboarding()); });
    }

private:
    QCoro::Task<void> resizeForOnboarding()
    {
        // Copied into the coroutine frame, so the second hook can still be read after the first
        // co_await even if the wrapper is deleted in between.
        const auto actions = m_actions;
        if (actions.setWindowSize)
            co_await actions.setWindowSize(WindowService::onboardingLogicalSize);
        if (actions.centreWindow)
            co_await actions.centreWindow();
    }

    CorvaneApp::ShellActions m_actions;
    bool m_resized = false;
};
} // namespace

CorvaneApp::CorvaneApp(AppContainer &container, QWidget *window) : QWidget(window), m_container(container)
{
    setObjectName(QStringLiteral("CorvaneApp"));
    setWindowTitle(QStringLiteral("Corvane"));
    // Puts a layout on the window with this widget as its only child. Qt does not replace an
    // existing layout, so the window must come without one.
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
    // A fixed-size window must still accept the tiny resizes of hiding and showing.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    auto *inner = new QVBoxLayout(this);
    inner->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    inner->addWidget(m_stack);

    // The glow rides over the frame while an enhancement is shown, reaching into the window's
    // see-through margins around it.
    auto *glow = new GlowBorderOverlay(window);
    glow->surround(this);
    m_glow = glow;
    // Toasts sit at the bottom of the frame, not of the window with its margins.
    Toast::setHost(window, this);

    // The state starts with an empty host; setPaletteHost supplies the real one later.
    m_paletteState = std::make_unique<CommandPaletteScreenState>(
        container.library(), container.search(), container.telemetry(), PaletteHost{});
    // Makes the first route choice at once with all three inputs empty, so a screen is on show
    // before the shell supplies real inputs.
    setRouteInputs({}, {}, {});
}

CorvaneApp::~CorvaneApp()
{
    // The screen reads the state; it goes first.
    delete m_palette;
    // The toast host was set on the window in the constructor. It is cleared only while this
    // widget still sits inside a separate top-level window; window() returns this widget when it
    // has no parent.
    if (QWidget *top = window(); top != this)
        Toast::setHost(top, nullptr);
}

void CorvaneApp::applyLook(const ThemeLook &look)
{
    // Kept for paintEvent's colours and for look().
    m_look = look;
    // Per widget class, not per window: under an application style sheet children take their
    // palette from the application, and the application palette stays the desktop's so its
    // light/dark preference remains readable.
    applyToApplication(look);
    // The window too: the frame's shadow takes the look's shadow colour.
    window()->update();
}

void CorvaneApp::setWindowComposited(bool composited)
{
    m_glow->setDrawnInside(!composited);
}

void CorvaneApp::setRouteInputs(RouteInput updateRequired, RouteInput recovery, RouteInput onboarding)
{
    // Old connections are dropped first, so a replaced input no longer triggers a route choice.
    for (const auto &connection : m_inputConnections)
        disconnect(connection);
    m_inputConnections.clear();
    m_inputs[0] = std::move(updateRequired);
    m_inputs[1] = std::move(recovery);
    m_inputs[2] = std::move(onboarding);
    // The slots 0, 1 and 2 match the argument order of the free chooseRoute. An input without a
    // value is stored but never watched.
    for (const RouteInput &input : m_inputs) {
        if (input.value)
            m_inputConnections.append(connect(input.value, &Observable::changed, this, [this] { chooseRoute(); }));
    }
    chooseRoute();
}

void CorvaneApp::setPaletteHost(PaletteHost host)
{
    // A copy stays here, and the state takes the moved original.
    m_host = host;
    m_paletteState->setHost(std::move(host));
}

void CorvaneApp::setPaletteViews(PaletteViews views)
{
    // Before the palette exists, the views are only stored; showRoute passes them in when it makes
    // the screen.
    m_views = std::move(views);
    if (m_palette)
        m_palette->setViews(m_views);
}

void CorvaneApp::setUpdateRequiredScreenFactory(ScreenFactory factory)
{
    // If this route is on show, its screen is rebuilt at once, so a factory set late replaces the
    // fallback screen that is already visible. The two setters below work the same way.
    m_updateRequiredFactory = std::move(factory);
    if (m_route == AppRoute::updateRequired)
        showRoute(m_route);
}

void CorvaneApp::setRecoveryScreenFactory(ScreenFactory factory)
{
    m_recoveryFactory = std::move(factory);
    if (m_route == AppRoute::recovery)
        showRoute(m_route);
}

void CorvaneApp::setOnboardingScreenFactory(ScreenFactory factory)
{
    m_onboardingFactory = std::move(factory);
    if (m_route == AppRoute::onboarding)
        showRoute(m_route);
}

CommandPaletteScreenState *CorvaneApp::commandPaletteState()
{
    // The state lives as long as this object but is handed out only on the palette route.
    return m_route == AppRoute::palette ? m_paletteState.get() : nullptr;
}

QWidget *CorvaneApp::currentScreen() const
{
    return m_stack->currentWidget();
}

void CorvaneApp::chooseRoute()
{
    const AppRoute route = corvane::chooseRoute(m_inputs[0].isActive(), m_inputs[1].isActive(), m_inputs[2].isActive());
    // m_routeChosen lets the first call show a screen even when the result equals the default
    // palette value of m_route. After that, an input change that leaves the route the same keeps
    // the current screen, and any state it holds, untouched.
    if (m_routeChosen && route == m_route)
        return;
    m_routeChosen = true;
    showRoute(route);
}

void CorvaneApp::showRoute(AppRoute route)
{
    m_route = route;
    // Any previous non-palette screen is removed and deleted, even when the same route is shown
    // again; that is how a newly set factory takes effect. The QPointer then reads null.
    if (m_routeScreen) {
        m_stack->removeWidget(m_routeScreen);
        delete m_routeScreen;
    }
    if (route == AppRoute::palette) {
        if (!m_palette) {
            m_palette = new CommandPaletteScreen(*m_paletteState, m_views, m_stack);
            // The border hides while the palette shows an enhancement, and the glow takes its
            // place.
            connect(m_palette, &CommandPaletteScreen::enhancementShowingChanged, this,
                    [this](bool showing) { setFrameBorderVisible(!showing); });
            m_stack->addWidget(m_palette);
        }
        m_stack->setCurrentWidget(m_palette);
        // Read again on every return to the palette, because the enhancement state may have
        // changed while another route was on show.
        setFrameBorderVisible(!m_paletteState->enhancementShowing());
    } else {
        m_routeScreen = makeScreen(route);
        m_stack->addWidget(m_routeScreen);
        m_stack->setCurrentWidget(m_routeScreen);
        setFrameBorderVisible(true);
    }
    emit routeChanged(route);
}

QWidget *CorvaneApp::makeScreen(AppRoute route)
{
    // showRoute calls this only for non-palette routes. The empty widget after the switch keeps
    // the result non-null.
    switch (route) {
    case AppRoute::updateRequired:
        return new UpdateRequiredWrapper(m_updateRequiredFactory, m_stack);
    case AppRoute::recovery:
        return m_recoveryFactory ? m_recoveryFactory(m_stack) : new RecoveryPlaceholder(m_stack);
    case AppRoute::onboarding:
        return new OnboardingWrapper(*this, m_actions, m_onboardingFactory, m_stack);
    case AppRoute::palette:
        break;
    }
    return new QWidget(m_stack);
}

QCoro::Task<void> CorvaneApp::finishOnboarding()
{
    // Copied at the start so that the same hooks run across all the awaits even if setShellActions
    // replaces them meanwhile. Each step waits for the one before it, and any unset hook is
    // skipped.
    const ShellActions actions = m_actions;
    if (actions.setAlwaysOnTop)
        co_await actions.setAlwaysOnTop();
    if (actions.initAccessibilityServices)
        co_await actions.initAccessibilityServices();
    if (actions.completeOnboarding)
        co_await actions.completeOnboarding();
    if (actions.hideWindow)
        co_await actions.hideWindow();
}

void CorvaneApp::setFrameBorderVisible(bool visible)
{
    // The border and the glow are opposites: when the border is off, the glow is active. Nothing
    // is repainted when the value is unchanged.
    if (m_frameBorderVisible == visible)
        return;
    m_frameBorderVisible = visible;
    m_glow->setActive(!visible);
    update();
}

void CorvaneApp::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = colors(m_look);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // The half-pixel inset keeps the 1-pixel stroke inside the widget. For example, a 400x300
    // widget gives a path from (0.5, 0.5) to (399.5, 299.5).
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), frameRadius, frameRadius);
    painter.fillPath(frame, c.surface);
    if (m_frameBorderVisible) {
        painter.setPen(QPen(c.border, 1));
        painter.drawPath(frame);
    }
}

} // namespace corvane
