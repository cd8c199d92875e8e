#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct xcb_connection_t;

// Small helpers over Qt's own X connection. Xlib/xcb headers stay out of this header: their
// macros collide with Qt names. UI thread only.
namespace corvane::x11 {

using WindowId = std::uint32_t;

// Qt's own connection, or null when the application does not run on the X11 platform plugin.
xcb_connection_t *connection();
bool available();

WindowId rootWindow();
std::uint32_t atom(const char *name);

// The window property _NET_ACTIVE_WINDOW of the root, or 0 when unset or unsupported.
WindowId activeWindow();
// Whether an EWMH window manager is running (it then honours _NET_ACTIVE_WINDOW requests).
bool windowManagerRunning();
// Whether the window still exists on the server.
bool windowExists(WindowId window);
// Whether the keyboard focus is on the window or inside it.
bool focusWithin(WindowId window);
// Whether the window is one of this process's own top-level windows.
bool isOwnWindow(WindowId window);
// The window's WM_CLASS: instance and class name (empty when unset).
std::pair<QString, QString> windowClass(WindowId window);

// The keycodes that produce the keysym on the current keyboard mapping (first first).
std::vector<std::uint8_t> keycodesFor(std::uint32_t keysym);
// The modifier mask bit the Num Lock key sits on (Mod2 on usual layouts).
std::uint16_t numLockMask();

// Whether a mouse button is held down right now (e.g. while text is being selected by dragging).
bool pointerButtonDown();

void flush();

} // namespace corvane::x11
