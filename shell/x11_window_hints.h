#pragma once

#include <functional>

class QObject;
class QRegion;
class QWidget;

namespace corvane::x11 {

// Marks the window as skip-taskbar and skip-pager (_NET_WM_STATE). Works on unmapped windows
// (sets the property the window manager reads on map) and on mapped ones (client message).
// Does nothing off X11.
void setSkipTaskbar(QWidget *window);

// Whether a compositing manager runs on the window's screen (someone owns _NET_WM_CM_S<n>):
// without one, transparent pixels of a window show black. True off X11, where the platform
// composites.
bool compositorRunning();

// Calls `changed` (on the UI thread, once per change) whenever a compositing manager starts or
// stops on the display, until `context` is destroyed. Does nothing off X11.
void watchCompositor(QObject *context, std::function<void()> changed);

// Where the window takes the pointer (the X input shape), in device pixels relative to the window;
// elsewhere clicks fall through to what lies below. An empty region gives back the whole window.
// Does nothing off X11 or without the SHAPE extension.
void setInputShape(QWidget *window, const QRegion &region);

} // namespace corvane::x11
