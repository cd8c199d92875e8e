// Xlib/xcb stay in the host's translation units: their macros collide with Qt names.
#include "host/x11/x11_hotkeys.h"

#include "core/log.h"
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
    m_releaseWatch.setInterval(releaseWatchMs);
    QObject::connect(&m_releaseWatch, &QTimer::timeout, [this] { checkReleases(); });
    m_remap.setSingleShot(true);
    m_remap.setInterval(remapDelayMs);
    QObject::connect(&m_remap, &QTimer::timeout, [this] { regrabAll(); });
    if (xcb_connection_t *c = x11::connection()) {
        // Qt listens to the keyboard extension's notices; a layout switch arrives as one of them.
        constexpr char name[] = "XKEYBOARD";
        std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> ext(
            xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr), &std::free);
        if (ext && ext->present)
            m_xkbEventBase = ext->first_event;
    }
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

    Grab grab{key, key.identifier, keycodes.front(), maskOf(key.modifiers), {}, std::move(onKeyDown)};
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

namespace {
bool keyDown(const xcb_query_keymap_reply_t &keymap, std::uint8_t keycode)
{
    return keymap.keys[keycode / 8] & (1u << (keycode % 8));
}
} // namespace

void X11HotkeyFacility::checkReleases()
{
    xcb_connection_t *c = x11::connection();
    bool anyDown = false;
    if (c) {
        std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
            xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr), &std::free);
        for (Grab &grab : m_grabs) {
            if (!grab.down || !keymap)
                continue;
            // Auto-repeat lets the key up for an instant between its release and press; up at
            // two checks in a row is a real release.
            grab.upChecks = keyDown(*keymap, grab.keycode) ? 0 : grab.upChecks + 1;
            if (grab.upChecks >= 2)
                grab.down = false;
            anyDown = anyDown || grab.down;
        }
    }
    if (!anyDown)
        m_releaseWatch.stop();
}

void X11HotkeyFacility::regrabAll()
{
    // The server also sends these notices when input switches between keyboard devices, with the
    // same mapping: nothing to do then (and a press in progress must stay one press).
    bool moved = false;
    for (const Grab &grab : std::as_const(m_grabs)) {
        const std::optional<HidKey> hid = hidKeys::byUsage(grab.key.usageCode);
        const std::vector<std::uint8_t> keycodes = hid ? x11::keycodesFor(hid->keysym) : std::vector<std::uint8_t>{};
        moved = moved || keycodes.empty() || keycodes.front() != grab.keycode;
    }
    if (!moved)
        return;
    QList<Grab> previous = std::move(m_grabs);
    for (const Grab &grab : std::as_const(previous))
        ungrab(grab);
    m_grabs.clear();
    for (Grab &grab : previous) {
        try {
            registerHotKey(grab.key, std::move(grab.onKeyDown));
        } catch (const std::exception &error) {
            logLine(QStringLiteral("Shortcut %1 lost after a keyboard change: %2").arg(grab.identifier, QString::fromUtf8(error.what())));
        }
    }
    x11::flush();
}

bool X11HotkeyFacility::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    // Another layout or keymap: the letters may now sit on other keys. (Qt handles these notices
    // too; they are only watched here.) The keyboard extension's own kind is the byte after the
    // event code: 0 new keyboard, 1 map change.
    if (type == XCB_MAPPING_NOTIFY
        || (m_xkbEventBase != 0 && type == m_xkbEventBase && reinterpret_cast<const std::uint8_t *>(event)[1] <= 1)) {
        m_remap.start();
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *keyEvent = reinterpret_cast<xcb_key_press_event_t *>(event);
    if (keyEvent->event != x11::rootWindow())
        return false;
    for (Grab &grab : m_grabs) {
        if (grab.keycode != keyEvent->detail)
            continue;
        if (type == XCB_KEY_RELEASE) {
            // Auto-repeat without detectable repeats sends a release and a press with one
            // timestamp while the key stays down; a press at another time is a new press.
            if (grab.down) {
                grab.releaseSeen = true;
                grab.releaseTime = keyEvent->time;
            }
            continue;
        }
        if (!grab.variants.contains(keyEvent->state & 0xff))
            continue;
        // Auto-repeat sends further presses while the key is held.
        if (grab.down && !(grab.releaseSeen && keyEvent->time != grab.releaseTime))
            return true;
        grab.down = true;
        grab.releaseSeen = false;
        grab.upChecks = 0;
        // The release may reach another window (a grab ended while the key was down): watch the
        // key itself until it is up.
        m_releaseWatch.start();
        if (grab.onKeyDown)
            QTimer::singleShot(0, qApp, grab.onKeyDown);
        return true;
    }
    return false;
}

} // namespace corvane
