#pragma once

#include "desktop/hotkey_facility.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QTimer>

#include <cstdint>

namespace corvane {

// Global shortcuts on X11: a passive key grab on the root window for each combination and for its
// CapsLock/NumLock variants (a grab matches the modifier state exactly). A combination another
// client already grabbed fails with BadAccess, which is reported as a registration failure.
// Key presses arrive through Qt's event stream. A press counts until its key is up again, as the
// keyboard's own state says: auto-repeat and a release that went to another window (the grab
// ended early) never turn one long press into two. When the keyboard mapping changes (another
// layout), every combination is grabbed again on the key that now carries its letter.
// UI thread only.
class X11HotkeyFacility : public HotkeyFacility, public QAbstractNativeEventFilter {
public:
    // Coalesces the burst of notices one layout switch sends.
    static constexpr int remapDelayMs = 100;
    static constexpr int releaseWatchMs = 15;

    X11HotkeyFacility();
    ~X11HotkeyFacility() override;

    void registerHotKey(const HotKey &key, std::function<void()> onKeyDown) override;
    void unregisterAll() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grab {
        HotKey key;
        QString identifier;
        std::uint8_t keycode;
        std::uint16_t modifiers;    // without the lock variants
        QList<std::uint16_t> variants; // every grabbed modifier state
        std::function<void()> onKeyDown;
        // A press is open until its key is up again.
        bool down = false;
        bool releaseSeen = false;
        std::uint32_t releaseTime = 0;
        int upChecks = 0;
    };

    void ungrab(const Grab &grab);
    // Clears the presses whose key is no longer down.
    void checkReleases();
    void regrabAll();

    QList<Grab> m_grabs;
    QTimer m_releaseWatch;
    QTimer m_remap;
    std::uint8_t m_xkbEventBase = 0;
};

} // namespace corvane
