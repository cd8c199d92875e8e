// Xlib/xcb stay in the host's translation units: their macros collide with Qt names.
#include "host/x11/x11_selection_watcher.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace corvane {

// Holds the watcher's own connection. It also keeps the code the server assigned to XFixes' first
// event, which is needed to recognise XFixes events among the others.
struct X11SelectionWatcher::Connection {
    xcb_connection_t *c = nullptr;
    std::uint8_t firstEvent = 0;
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
};

X11SelectionWatcher::X11SelectionWatcher(QObject *parent) : QObject(parent) {}

X11SelectionWatcher::~X11SelectionWatcher()
{
    // Deletes the notifier before the connection closes, the same order stop uses.
    stop();
}

bool X11SelectionWatcher::isRunning() const
{
    return m_connection != nullptr;
}

bool X11SelectionWatcher::start()
{
    // Calling start again while running keeps the existing subscription.
    if (m_connection)
        return true;
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->c = xcb_connect(nullptr, &screenNumber);
    // On each failing return the partly built Connection is destroyed and disconnected, so
    // m_connection stays null and isRunning stays false.
    if (!connection->c || xcb_connection_has_error(connection->c))
        return false;
    xcb_connection_t *c = connection->c;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!ext || !ext->present)
        return false;
    connection->firstEvent = ext->first_event;
    // XFixes answers nothing until the client has stated the version it speaks.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps from the first screen to the one DISPLAY names, never walking past the end of the
    // list.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    // Watches PRIMARY at the root for three things: a new owner, the owner's window being
    // destroyed, and the owner's client closing. Each arrives as an XFixes selection notify.
    xcb_xfixes_select_selection_input(c, root, XCB_ATOM_PRIMARY,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    m_connection = std::move(connection);
    // Qt's event loop calls readEvents whenever the connection's socket becomes readable.
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11SelectionWatcher::readEvents);
    return true;
}

void X11SelectionWatcher::stop()
{
    // Deleting a null notifier and resetting an empty pointer do nothing, so calling stop on a
    // stopped watcher has no further effect.
    delete m_notifier;
    m_notifier = nullptr;
    m_connection.reset();
}

void X11SelectionWatcher::readEvents()
{
    if (!m_connection)
        return;
    xcb_connection_t *c = m_connection->c;
    bool changed = false;
    bool hasOwner = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == m_connection->firstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
            changed = true;
            // Only the last matching event in the batch decides hasOwner. A window destroy, a
            // client close, or a new owner of None all give false.
            hasOwner = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_NONE;
        }
        std::free(event);
    }
    // A broken connection stops the watcher without emitting anything, even for changes read in
    // this batch.
    if (xcb_connection_has_error(c)) {
        stop();
        return;
    }
    // A burst (a selection being dragged out) counts once, by its last state.
    if (changed)
        emit ownerChanged(hasOwner);
}

} // namespace corvane
