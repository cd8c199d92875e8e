#pragma once

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

namespace corvane {

// Options of the first show, applied in a fixed order (see WindowFacility::waitUntilReadyToShow).
struct WindowOptions {
    QSize physicalSize;   // device pixels; the facility converts to Qt's logical units
    bool centre = true;
    bool alwaysOnTop = true;
    QColor backgroundColor = Qt::transparent;
    bool skipTaskbar = true;
    bool hiddenTitleBar = true;
    bool windowButtonsVisible = false;
};

// The one top-level window and the operations the shell performs on it. UI thread only.
// On X11 a "hidden" window is unmapped for real: an invisible 1x1 window parked off-screen
// keeps the keyboard focus under openbox/icewm (the window manager clamps the move to 0,0).
class WindowFacility : public QObject {
    Q_OBJECT
public:
    explicit WindowFacility(QObject *parent = nullptr);
    ~WindowFacility() override;

    // Creates the native window (not yet shown).
    void initialise();
    QWidget *window() const { return m_window; }

    // Applies the options in order: title-bar style, leave full screen, un-maximise, restore,
    // size, centre on the display under the pointer, always-on-top, background colour,
    // skip-taskbar; then calls `ready` (not awaited by the facility).
    void waitUntilReadyToShow(const WindowOptions &options, const std::function<void()> &ready);

    void setPreventClose(bool prevent);
    void show();
    void hide();
    void setOpacity(qreal opacity);
    void setPhysicalSize(QSize size);
    // Centres in the available area of the display that contains the pointer (primary if none).
    void centreOnPointerScreen();
    void focus();
    // Whether the window is mapped and holds the keyboard focus.
    bool isActive() const;
    // Keeps the window above others, or lets others (the browser during sign-in) come in front.
    // The window stays shown and keeps its place.
    void setAlwaysOnTop(bool onTop);
    bool isAlwaysOnTop() const;
    // Ends the process: the window is destroyed and the event loop quits.
    void destroy();

    // The device pixel ratio of the application's first view.
    qreal devicePixelRatio() const;

    // Runs `callback` once, after the window's first frame has been drawn: later if it has not
    // been drawn yet, at the next event-loop turn if it already has. So a start-up step that
    // waits cannot make the caller miss the first frame. `context` ends the wait when destroyed.
    void whenFirstFrameDrawn(QObject *context, std::function<void()> callback);
    bool firstFrameDrawnAlready() const { return m_firstFrameDrawn; }

    // The corner radius of the floating frame every screen sits in.
    static constexpr qreal frameCornerRadius = 12;

signals:
    void firstFrameDrawn();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A see-through window with no compositor to blend it gets the frame's rounded shape.
    void shapeCorners();

    QPointer<QWidget> m_window;
    QSize m_maskedSize;
    bool m_preventClose = false;
    bool m_firstFrameSeen = false;
    bool m_firstFrameDrawn = false;
};

} // namespace corvane
