#pragma once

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

} // namespace corvane::x11
