// Xlib/xcb stay in the host's translation units: their macros collide with Qt names.
#include "host/x11/x11_selection_reader.h"

#include <QPromise>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace corvane {

namespace {
using Clock = std::chrono::steady_clock;

// The owner that last let a read run out, and when. Reads of that owner answer "timed out" at
// once for a while, so a client that never answers costs its limit once and not on every show.
std::atomic<std::uint32_t> hungOwner{0};
// Milliseconds on nowMs()'s clock at which hungOwner was last stored. It is read together with
// hungOwner, and only one owner is remembered at a time: a time-out from any other owner replaces
// both values.
std::atomic<std::int64_t> hungSinceMs{0};
// Thirty seconds of memory. For example, an owner that runs out its limit at 10000 ms is answered
// "timed out" at once by reads up to 39999 ms; from 40000 ms on it is asked again and costs its
// full limit.
constexpr std::int64_t hungMemoryMs = 30000;

// Uses the steady clock, so only differences between two calls mean anything. Reads on different
// threads can still compare these values because they all use this one clock.
std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Owns the reply and event buffers that xcb allocates for the caller to release with free.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Deduces T from the pointer, so call sites wrap replies without naming their type. A null input
// gives an empty pointer that tests false.
template <typename T>
Reply<T> reply(T *raw)
{
    return Reply<T>(raw, &std::free);
}

// Disconnects on every return path of readNow. xcb_connect hands back a connection object even
// when connecting failed, so the early return in readNow is covered as well.
struct Connection {
    xcb_connection_t *c = nullptr;
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
};

// Makes a blocking round trip to the server. With only_if_exists 0 the atom is created if the
// server lacks it. A failed request gives XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : XCB_ATOM_NONE;
}

// The first event that `matches` before the deadline, or null (time out, broken connection).
template <typename Matches>
Reply<xcb_generic_event_t> waitFor(xcb_connection_t *c, Clock::time_point deadline, Matches matches)
{
    // Sends the requests queued before this call, such as the ConvertSelection. Until they are
    // sent the owner never sees the request, and every wait would simply run to its deadline.
    xcb_flush(c);
    for (;;) {
        // Drains everything xcb has already buffered. Events that do not match are freed and lost,
        // so a later waitFor on the same connection cannot see them.
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if (matches(event))
                return reply(event);
            std::free(event);
        }
        // Gives null both here and at the deadline. Callers tell the two cases apart by checking
        // xcb_connection_has_error again.
        if (xcb_connection_has_error(c))
            return reply<xcb_generic_event_t>(nullptr);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return reply<xcb_generic_event_t>(nullptr);
        // The +1 makes up for the fraction dropped when left was truncated to whole milliseconds,
        // so the wait reaches the deadline instead of waking just short of it. poll's result is
        // ignored because the loop checks everything again.
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, int(left) + 1);
    }
}

// Asks the X-Resource extension for the local process id of the client that created the window.
// Gives 0 when the extension is absent, the query fails, or no returned entry carries a pid value
// of at least 4 bytes.
std::uint32_t clientPid(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_res_id);
    if (!ext || !ext->present)
        return 0;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto r = reply(xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!r)
        return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
            return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
}

// Both windows were made by the same X connection (the resource ids share the client's bits),
// or by connections of the same process (some programs keep their selection on another one).
bool sameClient(xcb_connection_t *c, xcb_window_t a, xcb_window_t b)
{
    // The bits outside resource_id_mask identify the creating connection. For example, with mask
    // 0x001fffff the windows 0x04200001 and 0x04200abc both reduce to 0x04200000, so they come
    // from the same client.
    const std::uint32_t mask = xcb_get_setup(c)->resource_id_mask;
    if ((a & ~mask) == (b & ~mask))
        return true;
    // A pid of 0 means unknown, so two windows whose pids are both unknown do not count as the
    // same client. This fallback costs two more round trips.
    const std::uint32_t pidA = clientPid(c, a);
    return pidA != 0 && pidA == clientPid(c, b);
}

// Carries out one read on one connection. The deadline is fixed at construction, so the TARGETS
// request, the text conversion and every piece of a large transfer all share a single limitMs
// budget.
class Read {
public:
    Read(xcb_connection_t *c, const X11SelectionReader::Request &request)
        : m_c(c), m_request(request), m_deadline(Clock::now() + std::chrono::milliseconds(request.limitMs))
    {
    }

    X11SelectionReader::Result run()
    {
        X11SelectionReader::Result result;
        const xcb_atom_t selection = intern(m_c, m_request.selection.constData());
        // The owner writes its answer into this property on our window. The same property is used
        // for both the TARGETS and the text conversion, which is why each of them is read with
        // delete set.
        m_property = intern(m_c, "CORVANE_SELECTION");
        m_utf8 = intern(m_c, "UTF8_STRING");
        m_incr = intern(m_c, "INCR");
        // When the owner query fails, or the selection name could not be interned, the result
        // keeps its defaults: outcome failed and owner 0.
        auto owner = reply(xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, selection), nullptr));
        if (!owner || selection == XCB_ATOM_NONE)
            return result;
        result.owner = owner->owner;
        if (owner->owner == XCB_NONE)
            return withOutcome(result, X11SelectionReader::Outcome::noOwner);
        // This check comes before the hung-owner check, so a foreign owner reports otherClient
        // even if it is remembered as hung.
        if (m_request.frontWindow != 0 && !sameClient(m_c, owner->owner, m_request.frontWindow))
            return withOutcome(result, X11SelectionReader::Outcome::otherClient);
        // Nothing is sent to the owner on this path. The read returns at once, and remembered lets
        // the caller stay quiet about a time-out it has already reported.
        if (hungOwner.load() == owner->owner && nowMs() - hungSinceMs.load() < hungMemoryMs) {
            result.remembered = true;
            return withOutcome(result, X11SelectionReader::Outcome::timedOut);
        }

        // The requestor is an unmapped 1x1 input-only window on the first screen. It exists so the
        // owner has somewhere to write, and its PropertyChange mask is what delivers the pieces of
        // a large transfer.
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);

        // Which text forms the owner offers; an owner that answers no TARGETS is still asked for
        // UTF-8 text, as older clients expect.
        xcb_atom_t target = m_utf8;
        // A refused TARGETS request only falls through to break, so target keeps its UTF8_STRING
        // default.
        switch (convert(selection, intern(m_c, "TARGETS"))) {
        case Step::timedOut:
            return timedOut(result);
        case Step::broken:
            return withOutcome(result, X11SelectionReader::Outcome::failed);
        case Step::refused:
            break;
        case Step::done: {
            // At most 4096 atoms are read, and any longer list is cut off. Deleting the property
            // leaves it empty for the text conversion that follows.
            auto targets = reply(xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 1, m_window, m_property, XCB_ATOM_ANY, 0, 4096), nullptr));
            if (targets && targets->type == XCB_ATOM_ATOM) {
                const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(targets.get()));
                // The length is in bytes, and each atom takes 4 of them. A reply whose type is not
                // ATOM leaves target at UTF8_STRING.
                const int count = xcb_get_property_value_length(targets.get()) / 4;
                bool utf8 = false, latin1 = false;
                for (int i = 0; i < count; ++i) {
                    utf8 = utf8 || atoms[i] == m_utf8;
                    latin1 = latin1 || atoms[i] == XCB_ATOM_STRING;
                }
                if (!utf8 && !latin1)
                    return withOutcome(result, X11SelectionReader::Outcome::noText);
                // UTF8_STRING is preferred; STRING is chosen only when it is the sole text form on
                // offer.
                target = utf8 ? m_utf8 : XCB_ATOM_STRING;
            }
            break;
        }
        }

        switch (convert(selection, target)) {
        case Step::timedOut:
            return timedOut(result);
        case Step::broken:
            return withOutcome(result, X11SelectionReader::Outcome::failed);
        case Step::refused:
            // The owner listed a text form, or sent no list, yet declined the conversion itself.
            return withOutcome(result, X11SelectionReader::Outcome::noText);
        case Step::done:
            break;
        }
        QByteArray bytes;
        xcb_atom_t type = XCB_ATOM_NONE;
        const X11SelectionReader::Outcome read = readProperty(bytes, type);
        if (read != X11SelectionReader::Outcome::text)
            return read == X11SelectionReader::Outcome::timedOut ? timedOut(result) : withOutcome(result, read);
        // The text is decoded by the type the owner actually stored, not the one requested: STRING
        // as Latin-1, anything else as UTF-8. An empty large transfer leaves type at NONE and
        // gives an empty string.
        result.text = type == XCB_ATOM_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
        return withOutcome(result, X11SelectionReader::Outcome::text);
    }

private:
    // done means the owner stored a value; refused means its notification named no property;
    // broken means the connection failed.
    enum class Step { done, refused, timedOut, broken };

    static X11SelectionReader::Result withOutcome(X11SelectionReader::Result result, X11SelectionReader::Outcome outcome)
    {
        result.outcome = outcome;
        return result;
    }

    // Stores the time before the owner, then reports timedOut for this owner.
    X11SelectionReader::Result timedOut(X11SelectionReader::Result result)
    {
        hungSinceMs.store(nowMs());
        hungOwner.store(result.owner);
        return withOutcome(result, X11SelectionReader::Outcome::timedOut);
    }

    Step convert(xcb_atom_t selection, xcb_atom_t target)
    {
        xcb_convert_selection(m_c, m_window, selection, target, m_property, XCB_CURRENT_TIME);
        auto event = waitFor(m_c, m_deadline, [&](xcb_generic_event_t *e) {
            // Masking with 0x7f clears the flag marking events sent through SendEvent. Owners
            // deliver SelectionNotify that way, so the flag is normally set.
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(e);
            // Requiring the same requestor, selection and target skips notifications meant for any
            // other request.
            return notify->requestor == m_window && notify->selection == selection && notify->target == target;
        });
        if (!event)
            return xcb_connection_has_error(m_c) ? Step::broken : Step::timedOut;
        return reinterpret_cast<xcb_selection_notify_event_t *>(event.get())->property == XCB_ATOM_NONE ? Step::refused
                                                                                                      : Step::done;
    }

    // The converted value: in one piece, or in the increments of a large transfer.
    X11SelectionReader::Outcome readProperty(QByteArray &bytes, xcb_atom_t &type)
    {
        // Reads one word beyond maxBytes. For example, maxBytes 1048576 gives 262145 words: a
        // value of up to 1048580 bytes arrives in one piece, and any larger value shows
        // bytes_after > 0 and is refused.
        const std::uint32_t words = std::uint32_t(m_request.maxBytes / 4 + 1);
        auto value = reply(xcb_get_property_reply(m_c, xcb_get_property(m_c, 1, m_window, m_property, XCB_ATOM_ANY, 0, words), nullptr));
        if (!value)
            return X11SelectionReader::Outcome::failed;
        // Any type other than INCR is the whole value, delivered at once.
        if (value->type != m_incr) {
            if (value->bytes_after > 0)
                return X11SelectionReader::Outcome::tooLarge;
            type = value->type;
            bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(value.get())),
                               xcb_get_property_value_length(value.get()));
            return X11SelectionReader::Outcome::text;
        }
        // A large transfer announces a lower bound of its size first: refuse it before any text
        // moves when that is already too much.
        if (xcb_get_property_value_length(value.get()) >= 4
            && *static_cast<const std::uint32_t *>(xcb_get_property_value(value.get())) > m_request.maxBytes)
            return X11SelectionReader::Outcome::tooLarge;
        // Deleting the announcement (done by the read above) asks the owner for the first piece.
        xcb_flush(m_c);
        // Each new value of our property is one piece, and reading it with delete set asks the
        // owner for the next one. Deletion events from those reads are skipped by the filter.
        for (;;) {
            auto event = waitFor(m_c, m_deadline, [&](xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(e);
                return notify->window == m_window && notify->atom == m_property && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event)
                return xcb_connection_has_error(m_c) ? X11SelectionReader::Outcome::failed
                                                      : X11SelectionReader::Outcome::timedOut;
            auto piece = reply(xcb_get_property_reply(m_c, xcb_get_property(m_c, 1, m_window, m_property, XCB_ATOM_ANY, 0, words), nullptr));
            if (!piece)
                return X11SelectionReader::Outcome::failed;
            const int length = xcb_get_property_value_length(piece.get());
            // An empty piece ends the transfer, and type keeps the type of the last non-empty
            // piece.
            if (length == 0)
                return X11SelectionReader::Outcome::text;
            type = piece->type;
            bytes.append(static_cast<const char *>(xcb_get_property_value(piece.get())), length);
            // The total is checked after each piece, so a transfer is cut short once it passes
            // maxBytes, even when its announced size was small.
            if (bytes.size() > m_request.maxBytes)
                return X11SelectionReader::Outcome::tooLarge;
        }
    }

    xcb_connection_t *m_c;
    X11SelectionReader::Request m_request;
    Clock::time_point m_deadline;
    xcb_window_t m_window = 0;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
};

// Opens a fresh connection to the display named by DISPLAY for each read. If connecting fails, the
// default Result is returned: failed, with owner 0.
X11SelectionReader::Result readNow(const X11SelectionReader::Request &request)
{
    Connection connection;
    connection.c = xcb_connect(nullptr, nullptr);
    if (!connection.c || xcb_connection_has_error(connection.c))
        return {};
    return Read(connection.c, request).run();
}
} // namespace

// Starts the promise before the thread exists, so the returned future already reports it is
// running. The detached thread owns the promise and always finishes it, whether or not anyone
// still holds the future.
QFuture<X11SelectionReader::Result> X11SelectionReader::read(Request request)
{
    QPromise<Result> promise;
    QFuture<Result> future = promise.future();
    promise.start();
    // mutable is needed because addResult and finish change the captured promise.
    std::thread([request = std::move(request), promise = std::move(promise)]() mutable {
        promise.addResult(readNow(request));
        promise.finish();
    }).detach();
    return future;
}

} // namespace corvane
