// Xlib/xcb stay in the host's translation units: their macros collide with Qt names.
#include "host/x11/x11_support.h"

#include <QGuiApplication>
#include <QHash>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace corvane::x11 {

namespace {
constexpr std::uint32_t numLockKeysym = 0xff7f;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T *raw)
{
    return Reply<T>(raw, &std::free);
}
} // namespace

// qGuiApp is null before the application object exists, and the native interface is null off the
// X11 platform plugin. The connection belongs to Qt and is never closed here.
xcb_connection_t *connection()
{
    auto *x11App = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11App ? x11App->connection() : nullptr;
}

bool available()
{
    return connection() != nullptr;
}

WindowId rootWindow()
{
    xcb_connection_t *c = connection();
    // Uses the first screen's root, or 0 without a connection.
    return c ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root : 0;
}

std::uint32_t atom(const char *name)
{
    // A function-local cache with no lock. Only atoms that were found are cached, so a failed
    // lookup is asked again on the next call.
    static QHash<QByteArray, std::uint32_t> cache;
    const QByteArray key(name);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    xcb_connection_t *c = connection();
    if (!c)
        return XCB_ATOM_NONE;
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    const std::uint32_t value = r ? r->atom : XCB_ATOM_NONE;
    if (value != XCB_ATOM_NONE)
        cache.insert(key, value);
    return value;
}

namespace {
// Reads one WINDOW-typed value without deleting it. Gives 0 when there is no connection, the
// property is missing or of another type, or its value is shorter than a window id.
WindowId windowProperty(WindowId window, const char *property)
{
    xcb_connection_t *c = connection();
    if (!c)
        return 0;
    auto r = reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(property), XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!r || r->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(r.get()) < int(sizeof(xcb_window_t)))
        return 0;
    return *static_cast<xcb_window_t *>(xcb_get_property_value(r.get()));
}
} // namespace

WindowId activeWindow()
{
    return windowProperty(rootWindow(), "_NET_ACTIVE_WINDOW");
}

bool windowManagerRunning()
{
    // Only checks that the root property is set; the window it names is not checked.
    return windowProperty(rootWindow(), "_NET_SUPPORTING_WM_CHECK") != 0;
}

bool windowExists(WindowId window)
{
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return false;
    // The reply is null when the server reports no such window.
    auto r = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return r != nullptr;
}

bool focusWithin(WindowId window)
{
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return false;
    auto focus = reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus)
        return false;
    // Focus values None and PointerRoot are at or below XCB_INPUT_FOCUS_POINTER_ROOT, and the loop
    // treats them as "not within".
    WindowId current = focus->focus;
    const WindowId root = rootWindow();
    // Walk up from the focused window: toolkits may focus a child of their top-level window.
    for (int depth = 0; depth < 8 && current > XCB_INPUT_FOCUS_POINTER_ROOT && current != root; ++depth) {
        // The walk stops after 8 levels, so a window nested deeper under the target reports false.
        if (current == window)
            return true;
        auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree)
            return false;
        // A top-level window's parent is the root, which ends the walk.
        current = tree->parent;
    }
    return false;
}

bool isOwnWindow(WindowId window)
{
    if (window == 0)
        return false;
    for (QWindow *w : QGuiApplication::allWindows())
        if (w->handle() && WindowId(w->winId()) == window)
            return true;
    return false;
}

std::pair<QString, QString> windowClass(WindowId window)
{
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return {};
    // Reads up to 256 words (1024 bytes) of WM_CLASS.
    auto r = reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!r || r->type != XCB_ATOM_STRING)
        return {};
    // Two NUL-terminated strings: the instance, then the class.
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(r.get())), xcb_get_property_value_length(r.get()));
    const QList<QByteArray> parts = value.split('\0');
    // value() gives an empty array for a missing part, so a value with a single string yields an
    // empty class name.
    return {QString::fromLatin1(parts.value(0)), QString::fromLatin1(parts.value(1))};
}

std::vector<std::uint8_t> keycodesFor(std::uint32_t keysym)
{
    std::vector<std::uint8_t> result;
    xcb_connection_t *c = connection();
    if (!c)
        return result;
    // Allocated per call: the keyboard mapping may have changed since the last one.
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(c),
                                                                                 &xcb_key_symbols_free);
    if (!symbols)
        return result;
    if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols.get(), keysym)) {
        // The list ends at XCB_NO_SYMBOL, and the keycodes keep the order the key-symbols library
        // returns them in.
        for (xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code)
            result.push_back(*code);
        std::free(codes);
    }
    return result;
}

// Searches the 8 rows of the modifier mapping for a Num Lock keycode, and the row index gives the
// mask bit. For example, a keycode found in row 4 (Shift, Lock, Control, Mod1, Mod2) gives 1 << 4,
// which is Mod2. When anything is missing, Mod2 is assumed.
std::uint16_t numLockMask()
{
    xcb_connection_t *c = connection();
    const std::vector<std::uint8_t> numLock = keycodesFor(numLockKeysym);
    if (!c || numLock.empty())
        return XCB_MOD_MASK_2;
    auto r = reply(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!r)
        return XCB_MOD_MASK_2;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(r.get());
    const int perModifier = r->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < perModifier; ++i)
            for (std::uint8_t code : numLock)
                if (codes[mod * perModifier + i] == code)
                    return std::uint16_t(1u << mod);
    return XCB_MOD_MASK_2;
}

bool pointerButtonDown()
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    auto r = reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, rootWindow()), nullptr));
    // Only buttons 1 to 3 count. A failed query reports false.
    constexpr std::uint16_t buttons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;
    return r && (r->mask & buttons);
}

void flush()
{
    // Sends the requests queued on Qt's connection; does nothing without a connection.
    if (xcb_connection_t *c = connection())
        xcb_flush(c);
}

} // namespace corvane::x11
