#pragma once

class QWidget;

namespace corvane::x11 {

// Marks the window as skip-taskbar and skip-pager (_NET_WM_STATE). Works on unmapped windows
// (sets the property the window manager reads on map) and on mapped ones (client message).
// Does nothing off X11.
void setSkipTaskbar(QWidget *window);

} // namespace corvane::x11
