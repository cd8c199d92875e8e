// Xlib/xcb stay in the host's translation units: their macros collide with Qt names.
#include "host/x11/x11_hotkeys.h"

#include "desktop/hid_keys.h"
#include "host/x11/x11_support.h"

#include <QCoreApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace corvane {

namespace {
constexpr std::uint8_t badAccess = 10;

std::uint16_t maskOf(const QList<ModifierKey> &modifiers)
{
    std::uint16_t mask = 0;
    for (ModifierKey key : modifiers) {
        switch (key) {
        case ModifierKey::shift: mask |= XCB_MOD_MASK_SHIFT; break;
        case ModifierKey::capsLock: mask |= XCB_MOD_MASK_LOCK; break;
        case ModifierKey::control: mask |= XCB_MOD_MASK_CONTROL; break;
        case ModifierKey::alt: mask |= XCB_MOD_MASK_1; break;
        case ModifierKey::meta: mask |= XCB_MOD_MASK_4; break;
        case ModifierKey::fn:
            // The Fn key never reaches the X server; a combination with it can never fire.
            throw std::runtime_error("the Fn key cannot be part of a global shortcut on X11");
        }
    }
    return mask;
}
} // namespace

X11HotkeyFacility::X11HotkeyFacility()
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotkeyFacility::~X11HotkeyFacility()
{
    unregisterAll();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11HotkeyFacility::registerHotKey(const HotKey &key, std::function<void()> onKeyDown)
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        throw std::runtime_error("no X11 display");
    const std::optional<HidKey> hid = hidKeys::byUsage(key.usageCode);
    if (!hid)
        throw std::runtime_error("no key with usage 0x" + std::to_string(key.usageCode));
    const std::vector<std::uint8_t> keycodes = x11::keycodesFor(hid->keysym);
    if (keycodes.empty())
        throw std::runtime_error(std::string("the keyboard has no key ") + hid->name);

    Grab grab{key.identifier, keycodes.front(), maskOf(key.modifiers), {}, std::move(onKeyDown)};
    const std::uint16_t numLock = x11::numLockMask();
    for (std::uint16_t lock : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), numLock,
                               std::uint16_t(XCB_MOD_MASK_LOCK | numLock)}) {
        const std::uint16_t state = grab.modifiers | lock;
        if (grab.variants.contains(state))
            continue;
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 0, x11::rootWindow(), state, grab.keycode,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            const std::uint8_t code = error->error_code;
            std::free(error);
            ungrab(grab);
            x11::flush();
            throw std::runtime_error(code == badAccess ? "another program holds this combination (BadAccess)"
                                                       : "the X server refused the grab (error " + std::to_string(code) + ")");
        }
        grab.variants.append(state);
    }
    m_grabs.append(std::move(grab));
}

void X11HotkeyFacility::ungrab(const Grab &grab)
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        return;
    for (std::uint16_t state : grab.variants)
        xcb_ungrab_key(c, grab.keycode, x11::rootWindow(), state);
}

void X11HotkeyFacility::unregisterAll()
{
    for (const Grab &grab : std::as_const(m_grabs))
        ungrab(grab);
    m_grabs.clear();
    x11::flush();
}

bool X11HotkeyFacility::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *keyEvent = reinterpret_cast<xcb_key_press_event_t *>(event);
    if (keyEvent->event != x11::rootWindow())
        return false;
    for (Grab &grab : m_grabs) {
        if (grab.keycode != keyEvent->detail)
            continue;
        if (type == XCB_KEY_RELEASE) {
            grab.down = false;
            continue;
        }
        if (!grab.variants.contains(keyEvent->state & 0xff))
            continue;
        // Auto-repeat sends further presses while the key is held.
        if (grab.down)
            return true;
        grab.down = true;
        if (grab.onKeyDown)
            QTimer::singleShot(0, qApp, grab.onKeyDown);
        return true;
    }
    return false;
}

} // namespace corvane
