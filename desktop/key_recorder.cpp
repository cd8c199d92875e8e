/*
 * Turns Qt key events into HID usages and records key combinations. usageForKey tries the event's
 * keysym first: through the shared key table, then through extra tables for keypad, Shift and
 * AltGr levels. It falls back to Qt's key code for events without a keysym. KeyRecorder grabs the
 * keyboard in listen() and releases it in stop(). While listening it tracks the order in which
 * modifier keys go down and come up. On each press it emits the key with the held modifiers,
 * ordered by that tracking.
 */
#include "desktop/key_recorder.h"

#include "desktop/hid_keys.h"

#include <QKeyEvent>

#include <optional>
#include <utility>

namespace corvane {

namespace {

constexpr std::int64_t usage(int id)
{
    // Maps a usage id to a keyboard-page usage code; usage(0x29) is 0x70029, the Escape entry.
    return hidKeys::keyboardPage + id;
}

// Keysyms the key table does not list because they are another level of a listed key: the
// keypad with NumLock off, Shift+Tab, AltGr and the Meta keysyms some layouts put on Super.
constexpr std::pair<std::uint32_t, std::int64_t> otherLevelKeysyms[] = {
    {0xfe20, usage(0x2b)}, // ISO_Left_Tab
    {0xfe03, usage(0xe6)}, // ISO_Level3_Shift (AltGr)
    {0xffe7, usage(0xe3)}, // Meta_L
    {0xffe8, usage(0xe7)}, // Meta_R
    {0xff15, usage(0x46)}, // Sys_Req (Alt+Print)
    {0xff6b, usage(0x48)}, // Break (Ctrl+Pause)
    {0xff9c, usage(0x59)}, // KP_End
    {0xff99, usage(0x5a)}, // KP_Down
    {0xff9b, usage(0x5b)}, // KP_Page_Down
    {0xff96, usage(0x5c)}, // KP_Left
    {0xff9d, usage(0x5d)}, // KP_Begin
    {0xff98, usage(0x5e)}, // KP_Right
    {0xff95, usage(0x5f)}, // KP_Home
    {0xff97, usage(0x60)}, // KP_Up
    {0xff9a, usage(0x61)}, // KP_Page_Up
    {0xff9e, usage(0x62)}, // KP_Insert
    {0xff9f, usage(0x63)}, // KP_Delete
};

// What Shift makes of the keys of a US layout.
constexpr std::pair<char, char> shiftedSymbols[] = {
    {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
    {'*', '8'}, {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
    {'|', '\\'}, {':', ';'}, {'"', '\''}, {'~', '`'}, {'<', ','}, {'>', '.'}, {'?', '/'},
};

// Qt keys that are not Latin-1 characters.
constexpr std::pair<int, std::int64_t> qtSpecialKeys[] = {
    {Qt::Key_Escape, usage(0x29)},     {Qt::Key_Tab, usage(0x2b)},       {Qt::Key_Backtab, usage(0x2b)},
    {Qt::Key_Backspace, usage(0x2a)},  {Qt::Key_Return, usage(0x28)},    {Qt::Key_Enter, usage(0x58)},
    {Qt::Key_Insert, usage(0x49)},     {Qt::Key_Delete, usage(0x4c)},    {Qt::Key_Pause, usage(0x48)},
    {Qt::Key_Print, usage(0x46)},      {Qt::Key_SysReq, usage(0x46)},    {Qt::Key_Home, usage(0x4a)},
    {Qt::Key_End, usage(0x4d)},        {Qt::Key_Left, usage(0x50)},      {Qt::Key_Up, usage(0x52)},
    {Qt::Key_Right, usage(0x4f)},      {Qt::Key_Down, usage(0x51)},      {Qt::Key_PageUp, usage(0x4b)},
    {Qt::Key_PageDown, usage(0x4e)},   {Qt::Key_CapsLock, usage(0x39)},  {Qt::Key_NumLock, usage(0x53)},
    {Qt::Key_ScrollLock, usage(0x47)}, {Qt::Key_Menu, usage(0x65)},      {Qt::Key_Shift, usage(0xe1)},
    {Qt::Key_Control, usage(0xe0)},    {Qt::Key_Alt, usage(0xe2)},       {Qt::Key_AltGr, usage(0xe6)},
    {Qt::Key_Meta, usage(0xe3)},       {Qt::Key_Super_L, usage(0xe3)},   {Qt::Key_Super_R, usage(0xe7)},
};

std::optional<std::int64_t> fromKeysym(std::uint32_t keysym)
{
    // Keysym 0 means the event carried none, as with events sent to a widget directly, so Qt's key
    // must decide.
    if (keysym == 0)
        return std::nullopt;
    if (const std::optional<HidKey> key = hidKeys::byKeysym(keysym))
        return key->usageCode;
    // Reached only for keysyms the main table lacks; an entry here maps, for example, KP_End to
    // the usage of Numpad 1.
    for (const auto &[sym, code] : otherLevelKeysyms)
        if (sym == keysym)
            return code;
    // A shifted symbol is mapped to its unshifted character and looked up again: '!' becomes '1',
    // which is Digit 1, usage 0x7001e.
    for (const auto &[shifted, plain] : shiftedSymbols)
        if (std::uint32_t(shifted) == keysym)
            return hidKeys::byKeysym(std::uint32_t(plain))->usageCode;
    return std::nullopt;
}

std::optional<ModifierKey> modifierOfUsage(std::int64_t usageCode)
{
    // Left and right keys of a pair give the same modifier, so 0x700e0 and 0x700e4 are both
    // control; other usages, including Caps Lock, are not modifiers here.
    switch (usageCode - hidKeys::keyboardPage) {
    case 0xe0:
    case 0xe4: return ModifierKey::control;
    case 0xe1:
    case 0xe5: return ModifierKey::shift;
    case 0xe2:
    case 0xe6: return ModifierKey::alt;
    case 0xe3:
    case 0xe7: return ModifierKey::meta;
    default: return std::nullopt;
    }
}

QList<ModifierKey> heldModifiers(Qt::KeyboardModifiers modifiers)
{
    // This order (Ctrl, Alt, Shift, Super) is the order used for modifiers held before listening
    // began.
    QList<ModifierKey> held;
    if (modifiers & Qt::ControlModifier)
        held.append(ModifierKey::control);
    if (modifiers & Qt::AltModifier)
        held.append(ModifierKey::alt);
    if (modifiers & Qt::ShiftModifier)
        held.append(ModifierKey::shift);
    if (modifiers & Qt::MetaModifier)
        held.append(ModifierKey::meta);
    return held;
}

} // namespace

std::int64_t usageForKey(int qtKey, std::uint32_t keysym)
{
    // The keysym wins over Qt's key whenever it is known, so the usage found agrees with the one
    // the hotkey facility grabs on this layout.
    if (const auto code = fromKeysym(keysym))
        return *code;
    for (const auto &[key, code] : qtSpecialKeys)
        if (key == qtKey)
            return code;
    // Function keys are contiguous in both Qt and HID: Key_F5 gives 0x3a + 4 = 0x3e, usage 0x7003e
    // (F5).
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return usage(0x3a + (qtKey - Qt::Key_F1));
    // F13 to F24 start at a separate HID id: Key_F13 gives 0x70068.
    if (qtKey >= Qt::Key_F13 && qtKey <= Qt::Key_F24)
        return usage(0x68 + (qtKey - Qt::Key_F13));
    // Qt's keys for printable ASCII are the characters themselves, which are also their keysyms.
    if (qtKey >= 0x20 && qtKey < 0x7f)
        return fromKeysym(std::uint32_t(qtKey)).value_or(0);
    // 0 means "cannot tell", and the recorder still emits it.
    return 0;
}

KeyRecorder::KeyRecorder(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("keyRecorder"));
    // Focus comes only from listen() or a click, never from Tab, so the recorder does not join the
    // focus chain.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // With input methods off, keys arrive as plain key events instead of being composed into text
    // first.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // One pixel is enough to hold focus; mouse transparency lets clicks reach whatever lies
    // underneath.
    setGeometry(0, 0, 1, 1);
}

void KeyRecorder::listen()
{
    // Modifiers pressed during an earlier session must not colour the order of this one.
    m_pressedOrder.clear();
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
}

void KeyRecorder::stop()
{
    // stop() may be called when this widget is not grabbing; then only the pressed order is
    // cleared.
    if (keyboardGrabber() == this)
        releaseKeyboard();
    m_pressedOrder.clear();
}

bool KeyRecorder::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claims the key before the window's shortcuts can act on it.
        event->accept();
        // Returning true without calling QWidget::event keeps the base class from handling Tab and
        // Backtab as focus moves.
        return true;
    case QEvent::KeyPress:
        handlePress(*static_cast<QKeyEvent *>(event));
        event->accept();
        return true;
    case QEvent::KeyRelease:
        handleRelease(*static_cast<QKeyEvent *>(event));
        event->accept();
        return true;
    case QEvent::FocusOut:
        // A release that arrives after focus is lost never reaches handleRelease, so the order is
        // dropped rather than left stale; the event still goes to the base class.
        m_pressedOrder.clear();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void KeyRecorder::handlePress(const QKeyEvent &event)
{
    // Held keys repeat presses; only the first press of each key counts.
    if (event.isAutoRepeat())
        return;
    const std::int64_t usageCode = usageForKey(event.key(), event.nativeVirtualKey());
    // A modifier is appended once, on its first press, so the list keeps first-press order.
    if (const std::optional<ModifierKey> modifier = modifierOfUsage(usageCode);
        modifier && !m_pressedOrder.contains(*modifier))
        m_pressedOrder.append(*modifier);

    const QList<ModifierKey> held = heldModifiers(event.modifiers());
    // Pressed-order modifiers that Qt no longer reports held are dropped; e.g. Shift, then Ctrl,
    // then P with both held gives [shift, control].
    QList<ModifierKey> ordered;
    for (ModifierKey key : std::as_const(m_pressedOrder))
        if (held.contains(key))
            ordered.append(key);
    // Modifiers held before listening never went through m_pressedOrder, so they follow in
    // heldModifiers' fixed order.
    for (ModifierKey key : held)
        if (!ordered.contains(key))
            ordered.append(key);
    // Emitted for every press, including modifier keys and keys whose usage is 0.
    emit recorded(RecordedKey{usageCode, ordered});
}

void KeyRecorder::handleRelease(const QKeyEvent &event)
{
    if (event.isAutoRepeat())
        return;
    // Releasing either key of a pair removes that modifier, even if its twin is still down.
    if (const std::optional<ModifierKey> modifier = modifierOfUsage(usageForKey(event.key(), event.nativeVirtualKey())))
        m_pressedOrder.removeAll(*modifier);
}

} // namespace corvane
