#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvane {

// Keyboard keys by USB HID usage (page 7 usages as 0x70000 + usage id, e.g. 0x70013 for P), with
// their conventional names ("Key P", "Digit 1", "Enter", "Arrow Up", "F5") and the X keysym that
// produces them on a standard layout. Pure data; any thread.
struct HidKey {
    std::int64_t usageCode;
    const char *name;
    std::uint32_t keysym;
    bool modifier; // one of the physical keys behind a modifier (Ctrl, Shift, Alt, Super, CapsLock)
};

namespace hidKeys {

inline constexpr std::int64_t keyboardPage = 0x70000;
inline constexpr std::int64_t escape = keyboardPage + 0x29;

// The key with that usage, or none when the table does not know it.
std::optional<HidKey> byUsage(std::int64_t usageCode);
// The key an X keysym stands for (letters of either case), or none.
std::optional<HidKey> byKeysym(std::uint32_t keysym);

// The key's display label: its name without a leading "Key " or "Digit " ("P", "1", "Enter");
// "Key" when the key has no name.
QString keyLabel(std::int64_t usageCode);

} // namespace hidKeys

} // namespace corvane
