#pragma once

#include "desktop/hotkey_facility.h"

#include <QAbstractNativeEventFilter>
#include <QList>

#include <cstdint>

namespace corvane {

// Global shortcuts on X11: a passive key grab on the root window for each combination and for its
// CapsLock/NumLock variants (a grab matches the modifier state exactly). A combination another
// client already grabbed fails with BadAccess, which is reported as a registration failure.
// Key presses arrive through Qt's event stream; holding a combination fires once.
// UI thread only.
class X11HotkeyFacility : public HotkeyFacility, public QAbstractNativeEventFilter {
public:
    X11HotkeyFacility();
    ~X11HotkeyFacility() override;

    void registerHotKey(const HotKey &key, std::function<void()> onKeyDown) override;
    void unregisterAll() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grab {
        QString identifier;
        std::uint8_t keycode;
        std::uint16_t modifiers;    // without the lock variants
        QList<std::uint16_t> variants; // every grabbed modifier state
        std::function<void()> onKeyDown;
        bool down = false;
    };

    void ungrab(const Grab &grab);

    QList<Grab> m_grabs;
};

} // namespace corvane
