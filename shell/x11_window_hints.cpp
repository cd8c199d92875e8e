// Xlib/xcb stay in this translation unit: their macros collide with Qt names.
#include "shell/x11_window_hints.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <vector>

namespace corvane::x11 {

namespace {
struct StateAtoms {
    xcb_atom_t state = XCB_ATOM_NONE;
    std::array<xcb_atom_t, 2> wanted{XCB_ATOM_NONE, XCB_ATOM_NONE};
};

// Interned once per process, all in one round trip: every show sets the state again, and the
// first one is on the start-up path.
const StateAtoms &stateAtoms(xcb_connection_t *c)
{
    static const StateAtoms atoms = [c] {
        const std::array<const char *, 3> names{"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
        std::array<xcb_intern_atom_cookie_t, 3> cookies{};
        for (size_t i = 0; i < names.size(); ++i)
            cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(names[i])), names[i]);
        std::array<xcb_atom_t, 3> found{XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE};
        for (size_t i = 0; i < cookies.size(); ++i) {
            if (xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookies[i], nullptr)) {
                found[i] = reply->atom;
                free(reply);
            }
        }
        return StateAtoms{found[0], {found[1], found[2]}};
    }();
    return atoms;
}
} // namespace

bool compositorRunning()
{
    auto *x11App = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11App || !x11App->connection())
        return true;
    xcb_connection_t *c = x11App->connection();
    // The screen of the display name (":0.1" is screen 1); one screen per display is the rule.
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    const int screen = dot > colon ? display.mid(dot + 1).toInt() : 0;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr)) {
        atom = reply->atom;
        free(reply);
    }
    if (atom == XCB_ATOM_NONE)
        return false;
    xcb_window_t owner = XCB_WINDOW_NONE;
    if (xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr)) {
        owner = reply->owner;
        free(reply);
    }
    return owner != XCB_WINDOW_NONE;
}

void setSkipTaskbar(QWidget *window)
{
    auto *x11App = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11App || !window)
        return;
    xcb_connection_t *c = x11App->connection();
    // The interface can be there without a connection (a session without X11).
    if (!c)
        return;
    const auto win = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netWmState = stateAtoms(c).state;
    const std::array<xcb_atom_t, 2> &wanted = stateAtoms(c).wanted;

    if (!window->isVisible()) {
        // Merge into the existing property; Qt writes its own atoms (e.g. ABOVE) on map.
        std::vector<xcb_atom_t> atoms;
        auto cookie = xcb_get_property(c, 0, win, netWmState, XCB_ATOM_ATOM, 0, 64);
        if (xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr)) {
            auto *data = static_cast<xcb_atom_t *>(xcb_get_property_value(reply));
            atoms.assign(data, data + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
            free(reply);
        }
        for (xcb_atom_t a : wanted)
            if (std::find(atoms.begin(), atoms.end(), a) == atoms.end())
                atoms.push_back(a);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, netWmState, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
    } else {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = win;
        event.type = netWmState;
        event.data.data32[0] = 1; // _NET_WM_STATE_ADD
        event.data.data32[1] = wanted[0];
        event.data.data32[2] = wanted[1];
        event.data.data32[3] = 1; // source: application
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_flush(c);
}

} // namespace corvane::x11
