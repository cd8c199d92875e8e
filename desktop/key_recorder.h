#pragma once

#include "desktop/shortcut_binding.h"

#include <QWidget>

#include <cstdint>

class QKeyEvent;

namespace corvane {

// The physical key of a key event as a USB HID usage (0x70000 + usage id), or 0 when it cannot be
// told. `keysym` is the X keysym the event carried (QKeyEvent::nativeVirtualKey on X11; 0 when the
// event did not come from X, e.g. one a test sends to a widget directly); `qtKey` is Qt's key.
// The keysym is asked first so the key found is the one the global-hotkey facility grabs for the
// same usage on the current layout; Qt's key covers events without one. Symbols typed with Shift
// ("!", "@", "{"…) fall back to their key on a US layout. Any thread.
std::int64_t usageForKey(int qtKey, std::uint32_t keysym);

// Listens for key combinations and reports each key press (auto-repeats excepted) as the physical
// key plus the modifiers held, in the order they were pressed (those held before it listened
// follow in the order Ctrl, Alt, Shift, Super). A press of a modifier key is reported too, as that
// key. While listening it holds the keyboard of the whole display, so a combination another
// program has taken reaches it instead of that program, and it takes every key, Tab and Escape
// included, so neither focus moves nor the window's shortcuts see them. Invisible: one pixel,
// paints nothing, lets clicks through. UI thread only.
class KeyRecorder : public QWidget {
    Q_OBJECT
public:
    explicit KeyRecorder(QWidget *parent = nullptr);

    // Starts listening: takes the focus and the keyboard, and forgets modifiers seen earlier.
    void listen();
    // Gives the keyboard back.
    void stop();

signals:
    void recorded(corvane::RecordedKey key);

protected:
    bool event(QEvent *event) override;

private:
    void handlePress(const QKeyEvent &event);
    void handleRelease(const QKeyEvent &event);

    QList<ModifierKey> m_pressedOrder;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::RecordedKey)
