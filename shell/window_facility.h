#pragma once

#include "shell/frame_shadow.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace corvane {

// Options of the first show, applied in a fixed order (see WindowFacility::waitUntilReadyToShow).
struct WindowOptions {
    QSize physicalSize;   // the frame's, in device pixels; the facility converts to Qt's logical units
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
//
// A see-through window holds the rounded frame every screen sits in, with room around it
// (frameMargins) for the frame's drop shadow and the enhancement glow. Sizes and places given to
// the facility are the frame's: the window is larger by the margins on every side. The margins
// never take the pointer. With a compositor they are transparent and carry the shadow; without
// one (where transparent pixels show black) the window is cut to the frame's rounded shape.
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
    // Hides the window. Its image (the backing store it shares with the X server, about 1.4 MB
    // for the palette) is kept for a while, so that the next show soon after (the next prompt
    // right after a paste) draws into it at once; a window still hidden then gives it back.
    void hide();
    // Gives a hidden window's image back now: for a hide after which no show is expected soon
    // (the program going to the tray after start-up). A show afterwards makes a new image, which
    // costs that show several milliseconds of page faults.
    void releaseHiddenImage();
    // How long a hidden window keeps its image (kImageKeptWhileHiddenMs unless set).
    void setImageKeptWhileHiddenMs(int ms);
    void setOpacity(qreal opacity);
    // The frame's size in device pixels.
    void setPhysicalSize(QSize size);
    // Centres the frame in the available area of the display that contains the pointer (primary
    // if none).
    void centreOnPointerScreen();
    // The frame in global logical coordinates.
    QRect frameRect() const;
    // Whether a compositor blends the window: the margins then show the shadow and the glow.
    bool isComposited() const { return m_composited; }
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
    static constexpr qreal frameCornerRadius = FrameShadow::kCornerRadius;
    // The see-through room around the frame of a see-through window, in logical pixels.
    static constexpr QMargins frameMargins = FrameShadow::kMargins;

signals:
    void firstFrameDrawn();
    // A compositor started or stopped on the display.
    void compositingChanged(bool composited);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Cuts the window to the frame where it takes the pointer, and also where it shows when no
    // compositor blends it.
    void shapeWindow();
    void followCompositor();
    // The frame's rounded shape in device pixels.
    QRegion inputShape() const;

    QPointer<QWidget> m_window;
    QTimer m_imageRelease;
    QSize m_shapedSize;
    bool m_shapedComposited = false;
    bool m_composited = true;
    bool m_inputShapeAfterMap = false;
    bool m_preventClose = false;
    bool m_firstFrameSeen = false;
    bool m_firstFrameDrawn = false;
};

} // namespace corvane
