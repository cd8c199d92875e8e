#pragma once

#include "desktop/shortcut_binding.h"

#include <functional>

namespace corvane {

// The operating system's global-hotkey facility: system-wide key combinations that reach the
// program whatever window has the focus. UI thread only; callbacks run on the UI thread.
class HotkeyFacility {
public:
    virtual ~HotkeyFacility() = default;

    // Registers the combination under its identifier; `onKeyDown` (may be empty: the combination
    // is then only reserved) runs on every press. Throws std::runtime_error with the facility's
    // reason when the combination cannot be taken, e.g. because another program holds it.
    virtual void registerHotKey(const HotKey &key, std::function<void()> onKeyDown) = 0;
    // Releases every combination this program registered.
    virtual void unregisterAll() = 0;
};

} // namespace corvane
