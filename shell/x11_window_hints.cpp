// Xlib/xcb stay in this translation unit: their macros collide with Qt names.
#include "shell/x11_window_hints.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <array>
#include <vector>

namespace corvane::x11 {

namespace {
// The _NET_WM_STATE atom and the two state atoms to add (skip taskbar, then skip pager); any atom
// whose intern reply fails stays XCB_ATOM_NONE.
struct StateAtoms {
    xcb_atom_t state = XCB_ATOM_NONE;
    std::array<xcb_atom_t, 2> wanted{XCB_ATOM_NONE, XCB_ATOM_NONE};
};

// Interned once per process, all in one round trip: every show sets the state again, and the
// first one is on the start-up path.
const StateAtoms &stateAtoms(xcb_connection_t *c)
{
    // The lambda runs only on the first call and keeps the atoms of that call's connection for the
    // process. All three intern requests are sent before any reply is awaited, which makes it one
    // round trip. only_if_exists is 0, so the server creates atoms it lacks.
    static const StateAtoms atoms = [c] {
        const std::array<const char *, 3> names{"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
        std::array<xcb_intern_atom_cookie_t, 3> cookies{};
        for (size_t i = 0; i < names.size(); ++i)
            cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(names[i])), names[i]);
        std::array<xcb_atom_t, 3> found{XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE};
        for (size_t i = 0; i < cookies.size(); ++i) {
            // A null reply (an error) leaves that slot at XCB_ATOM_NONE; xcb allocates replies
            // with malloc, so each is released with free.
            if (xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookies[i], nullptr)) {
                found[i] = reply->atom;
                free(reply);
            }
        }
        return StateAtoms{found[0], {found[1], found[2]}};
    }();
    return atoms;
}

// Null when there is no QGuiApplication or when Qt runs on a platform other than xcb; callers
// treat null as "not X11".
xcb_connection_t *qtConnection()
{
    auto *x11App = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11App ? x11App->connection() : nullptr;
}

// The screen of the display name (":0.1" is screen 1); one screen per display is the rule.
int displayScreen()
{
    // Only a dot after the last colon counts. ":0.1" gives dot 2 > colon 1, so screen 1.
    // "host.lan:0" has its dot before the colon, so 0. An unset DISPLAY gives -1 for both, so 0,
    // and a non-number after the dot also gives 0.
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    return dot > colon ? display.mid(dot + 1).toInt() : 0;
}

// The selection a compositing manager owns while it runs on that screen.
xcb_atom_t compositorSelection(xcb_connection_t *c)
{
    // For screen 1 the name is "_NET_WM_CM_S1". The atom is interned with only_if_exists 0, so it
    // is XCB_ATOM_NONE only when the request fails.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(displayScreen());
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr)) {
        atom = reply->atom;
        free(reply);
    }
    return atom;
}

xcb_window_t screenRoot(xcb_connection_t *c)
{
    // Steps to the display's screen but stops at the last one the server has (rem > 1), so data
    // stays valid. Screen 3 on a two-screen server yields screen 1's root.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < displayScreen() && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    return screens.data->root;
}

// Sees the selection-owner events of the compositor's selection among the events Qt reads.
class CompositorFilter : public QAbstractNativeEventFilter {
public:
    // selectionNotify is the XFixes selection-notify event code on this connection (the
    // extension's first event plus the notify offset).
    CompositorFilter(uint8_t selectionNotify, xcb_atom_t selection, QObject *context, std::function<void()> changed)
        : m_selectionNotify(selectionNotify), m_selection(selection), m_context(context), m_changed(std::move(changed))
    {
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // Only xcb events are looked at, and once context is destroyed the QPointer reads null and
        // nothing is scheduled.
        if (eventType != "xcb_generic_event_t" || !m_context)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // Masking with 0x7f drops the bit that marks events delivered through SendEvent, so those
        // match as well.
        if ((event->response_type & 0x7f) != m_selectionNotify)
            return false;
        if (reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event)->selection != m_selection)
            return false;
        // Told after the event is handled, never from inside Qt's event reading.
        QTimer::singleShot(0, m_context.data(), m_changed);
        return false;
    }

private:
    uint8_t m_selectionNotify;
    xcb_atom_t m_selection;
    QPointer<QObject> m_context;
    std::function<void()> m_changed;
};
} // namespace

// With no xcb connection it answers true, as the header says for non-X11 platforms. A failed
// intern or owner reply both end in false.
bool compositorRunning()
{
    xcb_connection_t *c = qtConnection();
    if (!c)
        return true;
    const xcb_atom_t atom = compositorSelection(c);
    if (atom == XCB_ATOM_NONE)
        return false;
    xcb_window_t owner = XCB_WINDOW_NONE;
    if (xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr)) {
        owner = reply->owner;
        free(reply);
    }
    return owner != XCB_WINDOW_NONE;
}

// Each call installs a separate filter, so two calls with the same context give two callbacks per
// change.
void watchCompositor(QObject *context, std::function<void()> changed)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !context)
        return;
    // The extension data belongs to xcb's cache and is not freed here.
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    const xcb_atom_t selection = compositorSelection(c);
    if (selection == XCB_ATOM_NONE)
        return;
    // Qt's connection has stated its XFixes version already; asking for these events again on
    // the same connection only repeats what it may have asked itself.
    xcb_xfixes_select_selection_input(c, screenRoot(c), selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Flushes so the selection request reaches the server now instead of with Qt's next flush.
    xcb_flush(c);
    auto *filter = new CompositorFilter(static_cast<uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY),
                                        selection, context, std::move(changed));
    QCoreApplication::instance()->installNativeEventFilter(filter);
    // The filter lives exactly as long as context. The instance check covers a context destroyed
    // after the application object is gone, when there is no filter list to remove from.
    QObject::connect(context, &QObject::destroyed, [filter] {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(filter);
        delete filter;
    });
}

void setInputShape(QWidget *window, const QRegion &region)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !window)
        return;
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (!shape || !shape->present)
        return;
    const auto win = static_cast<xcb_window_t>(window->winId());
    // Setting the input mask to no pixmap resets the input shape to the default, the whole window.
    if (region.isEmpty()) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, win, 0, 0, XCB_PIXMAP_NONE);
    } else {
        std::vector<xcb_rectangle_t> rects;
        // Iterating a QRegion yields its rectangles; each is narrowed to X's 16-bit fields.
        // UNSORTED makes no ordering claim to the server.
        for (const QRect &r : region)
            rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                             static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, win, 0, 0,
                             static_cast<uint32_t>(rects.size()), rects.data());
    }
    xcb_flush(c);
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
    // winId() creates the native window if there is none yet, which is what lets the property be
    // written before the first show.
    const auto win = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netWmState = stateAtoms(c).state;
    const std::array<xcb_atom_t, 2> &wanted = stateAtoms(c).wanted;

    if (!window->isVisible()) {
        // Merge into the existing property; Qt writes its own atoms (e.g. ABOVE) on map.
        std::vector<xcb_atom_t> atoms;
        // long_length counts 32-bit units from offset 0, so at most 64 existing atoms are read.
        auto cookie = xcb_get_property(c, 0, win, netWmState, XCB_ATOM_ATOM, 0, 64);
        if (xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr)) {
            auto *data = static_cast<xcb_atom_t *>(xcb_get_property_value(reply));
            // The value length is in bytes, so dividing by the atom size gives the count; a
            // missing property gives an empty list.
            atoms.assign(data, data + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
            free(reply);
        }
        // Only absent atoms are appended, so repeated calls add no duplicates: an existing [ABOVE,
        // SKIP_TASKBAR] gains only SKIP_PAGER.
        for (xcb_atom_t a : wanted)
            if (std::find(atoms.begin(), atoms.end(), a) == atoms.end())
                atoms.push_back(a);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, netWmState, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
    } else {
        // A mapped window's state belongs to the window manager, so the change is asked for by a
        // client message to the root window with the substructure masks, which the manager listens
        // on.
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
    // Both branches only queue requests; the flush sends them before returning.
    xcb_flush(c);
}

} // namespace corvane::x11
