// Xlib/xcb stay in the host's translation units: their macros collide with Qt names.
#include "host/x11/x11_text_insertion.h"

#include "core/async.h"
#include "desktop/clipboard_service.h"
#include "desktop/host_channel.h"
#include "core/log.h"
#include "host/paste_keys.h"
#include "host/x11/x11_selection_reader.h"
#include "host/x11/x11_support.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <QCoro/QCoroFuture>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace corvane {

namespace {
constexpr std::uint32_t keysymControlL = 0xffe3;
constexpr std::uint32_t keysymShiftL = 0xffe1;
constexpr std::uint32_t keysymInsert = 0xff63;
constexpr std::uint32_t keysymC = 0x63;
constexpr std::uint32_t keysymV = 0x76;
// How long the application in front gets to hand over its selected text. It usually answers in
// a millisecond or two; one that never answers costs this once (see X11SelectionReader).
constexpr int selectionReadLimitMs = 250;
constexpr int clipboardReadLimitMs = 1000;
// How long the window manager gets to carry out an activation request.
constexpr int activationTimeoutMs = 1000;
constexpr int activationPollMs = 5;
// How long an activation request is given before the focus is moved directly.
constexpr int requestGraceMs = 100;
// EWMH source indication "pager": window managers honour these requests without focus-stealing
// prevention, as they would a click in a taskbar.
constexpr std::uint32_t sourcePager = 2;

// Keystrokes sent before the window manager has moved the focus would reach the palette.
QCoro::Task<bool> waitUntilActive(x11::WindowId target, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // Both: the window manager's idea of the active window, and the X server's keyboard focus.
    while (x11::activeWindow() != target || !x11::focusWithin(target)) {
        if (waited.elapsed() > timeoutMs || !x11::windowExists(target))
            co_return false;
        co_await delay(activationPollMs);
    }
    co_return true;
}

HostChannel &channel()
{
    return hostChannel(QString::fromLatin1(channels::textInsertion));
}

bool xtestAvailable(xcb_connection_t *c)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_test_id);
    return ext && ext->present;
}

void fakeKey(xcb_connection_t *c, std::uint8_t type, std::uint8_t keycode)
{
    xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Releases every modifier key (except the locks) that is physically down, so the synthesised
// combination is exactly Ctrl + key even while the user still holds the shortcut's Shift.
void releaseHeldModifiers(xcb_connection_t *c)
{
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr), &std::free);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    if (!keymap || !mapping)
        return;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    const std::uint16_t numLock = x11::numLockMask();
    for (int mod = 0; mod < 8; ++mod) {
        if ((1u << mod) == XCB_MOD_MASK_LOCK || (1u << mod) == numLock)
            continue;
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[mod * perModifier + i];
            if (code != 0 && (keymap->keys[code / 8] & (1u << (code % 8))))
                fakeKey(c, XCB_KEY_RELEASE, code);
        }
    }
}
} // namespace

namespace {
QCoro::Task<std::optional<QString>> readClipboard()
{
    X11SelectionReader::Request request;
    request.selection = "CLIPBOARD";
    request.limitMs = clipboardReadLimitMs;
    const X11SelectionReader::Result result = co_await X11SelectionReader::read(request);
    if (result.outcome == X11SelectionReader::Outcome::text)
        co_return result.text;
    co_return std::nullopt;
}
} // namespace

X11TextInsertionHost::X11TextInsertionHost()
{
    channel().setHostHandler([this](QString method, QVariant argument) { return handle(std::move(method), std::move(argument)); });
    ClipboardService::setReader(&readClipboard);
}

X11TextInsertionHost::~X11TextInsertionHost()
{
    ClipboardService::setReader({});
    channel().setHostHandler({});
}

QCoro::Task<QVariant> X11TextInsertionHost::handle(QString method, QVariant)
{
    if (method == QLatin1String("savePreviousApp")) {
        savePreviousApp();
        co_return QVariant();
    }
    if (method == QLatin1String("activatePreviousApp"))
        co_return QVariant(co_await activatePreviousApp());
    if (method == QLatin1String("simulateCopy"))
        co_return QVariant(sendKeys({keysymControlL, keysymC}));
    if (method == QLatin1String("simulatePaste"))
        co_return QVariant(simulatePaste());
    if (method == QLatin1String("readsSelectionDirectly"))
        co_return QVariant(true);
    if (method == QLatin1String("getSelectedTextFromTerminal")) {
        const std::optional<QString> text = co_await readFrontSelection();
        co_return text ? QVariant(*text) : QVariant();
    }
    if (method == QLatin1String("checkAccessibility"))
        co_return QVariant(x11::available());
    if (method == QLatin1String("requestAccessibility"))
        co_return QVariant(); // nothing to grant on X11
    throw HostMethodNotImplemented(method);
}

void X11TextInsertionHost::savePreviousApp()
{
    x11::WindowId window = x11::activeWindow();
    if (window == 0) {
        xcb_connection_t *c = x11::connection();
        if (!c)
            throw HostChannelError("no X11 display");
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
        if (focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT)
            window = focus->focus;
    }
    // Our own window in front (the palette is up) leaves the remembered application as it was;
    // nothing in front forgets it, so a later paste cannot land in a window the user had left.
    if (window == 0 || window == x11::rootWindow())
        m_previous = 0;
    else if (!x11::isOwnWindow(window))
        m_previous = window;
}

QCoro::Task<std::optional<QString>> X11TextInsertionHost::readFrontSelection()
{
    if (m_previous == 0)
        co_return std::nullopt;
    X11SelectionReader::Request request;
    request.selection = "PRIMARY";
    request.frontWindow = m_previous;
    request.limitMs = selectionReadLimitMs;
    const X11SelectionReader::Result result = co_await X11SelectionReader::read(request);
    switch (result.outcome) {
    case X11SelectionReader::Outcome::text:
        co_return result.text;
    case X11SelectionReader::Outcome::timedOut:
        if (!result.remembered)
            logLine(QStringLiteral("Selection owner did not answer within %1 ms; nothing captured").arg(selectionReadLimitMs));
        co_return std::nullopt;
    case X11SelectionReader::Outcome::tooLarge:
        logLine(QStringLiteral("Selection too large to capture"));
        co_return std::nullopt;
    default:
        co_return std::nullopt;
    }
}

bool X11TextInsertionHost::simulatePaste()
{
    const x11::WindowId target = x11::activeWindow() ? x11::activeWindow() : m_previous;
    const auto [instance, className] = x11::windowClass(target);
    const PasteKey key = pasteKeyForWindowClass(instance, className);
    if (key != PasteKey::controlV)
        logLine(QStringLiteral("Pasting into %1 with %2").arg(className.isEmpty() ? instance : className, pasteKeyLabel(key)));
    switch (key) {
    case PasteKey::controlV:
        return sendKeys({keysymControlL, keysymV});
    case PasteKey::controlShiftV:
        return sendKeys({keysymControlL, keysymShiftL, keysymV});
    case PasteKey::shiftInsert: {
        // These terminals paste the PRIMARY selection: offer the same text there.
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->ownsClipboard())
            clipboard->setText(clipboard->text(QClipboard::Clipboard), QClipboard::Selection);
        return sendKeys({keysymShiftL, keysymInsert});
    }
    }
    return false;
}

QCoro::Task<bool> X11TextInsertionHost::activatePreviousApp()
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        throw HostChannelError("no X11 display");
    // Closed since it was remembered, or nothing remembered.
    if (!x11::windowExists(m_previous))
        co_return false;
    const x11::WindowId target = m_previous;
    if (x11::activeWindow() == target)
        co_return true;
    if (x11::windowManagerRunning()) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = target;
        event.type = x11::atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = sourcePager;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, x11::rootWindow(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(c);
        if (co_await waitUntilActive(target, requestGraceMs))
            co_return true;
    }
    // No window manager, or one that ignored the request (openbox has been seen to, while one of
    // our windows holds the focus): move the focus directly; the window manager follows it.
    const std::array<std::uint32_t, 1> above{XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, target, XCB_CONFIG_WINDOW_STACK_MODE, above.data());
    xcb_void_cookie_t cookie = xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, target, XCB_CURRENT_TIME);
    if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
        std::free(error);
        co_return false;
    }
    if (!x11::windowManagerRunning())
        co_return true;
    co_return co_await waitUntilActive(target, activationTimeoutMs);
}

bool X11TextInsertionHost::sendKeys(std::initializer_list<std::uint32_t> keysyms)
{
    xcb_connection_t *c = x11::connection();
    if (!c)
        throw HostChannelError("no X11 display");
    if (!xtestAvailable(c))
        throw HostChannelError("the XTEST extension is not available");
    std::vector<std::uint8_t> codes;
    for (std::uint32_t keysym : keysyms) {
        const std::vector<std::uint8_t> found = x11::keycodesFor(keysym);
        if (found.empty())
            return false;
        codes.push_back(found.front());
    }
    // The shortcut that brought us here grabbed the keyboard until its key is released; while
    // that grab is ours the synthesised keys would come back to us instead of the application.
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    releaseHeldModifiers(c);
    for (std::uint8_t code : codes)
        fakeKey(c, XCB_KEY_PRESS, code);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        fakeKey(c, XCB_KEY_RELEASE, *code);
    xcb_flush(c);
    return true;
}

} // namespace corvane
