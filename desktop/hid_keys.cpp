/*
 * Holds a fixed table of keyboard keys, each pairing a HID usage code with a name, a keysym and a
 * modifier flag, and answers lookups by usage or by keysym. Both lookups scan the table from the
 * start and return a copy of the first matching entry, so the table's order decides which entry
 * wins if two ever share a value. keyLabel builds on byUsage to turn a usage into the short text
 * shown to users. The table is constexpr, so lookups share no mutable state.
 */
#include "desktop/hid_keys.h"

#include <algorithm>
#include <iterator>

namespace corvane::hidKeys {

namespace {
// Names follow the usual naming of physical keys (as web and game input APIs spell them, with a
// space between words); keysyms are those of an unshifted US layout.
constexpr HidKey keys[] = {
    {0x70004, "Key A", 0x0061, false},
    {0x70005, "Key B", 0x0062, false},
    {0x70006, "Key C", 0x0063, false},
    {0x70007, "Key D", 0x0064, false},
    {0x70008, "Key E", 0x0065, false},
    {0x70009, "Key F", 0x0066, false},
    {0x7000a, "Key G", 0x0067, false},
    {0x7000b, "Key H", 0x0068, false},
    {0x7000c, "Key I", 0x0069, false},
    {0x7000d, "Key J", 0x006a, false},
    {0x7000e, "Key K", 0x006b, false},
    {0x7000f, "Key L", 0x006c, false},
    {0x70010, "Key M", 0x006d, false},
    {0x70011, "Key N", 0x006e, false},
    {0x70012, "Key O", 0x006f, false},
    {0x70013, "Key P", 0x0070, false},
    {0x70014, "Key Q", 0x0071, false},
    {0x70015, "Key R", 0x0072, false},
    {0x70016, "Key S", 0x0073, false},
    {0x70017, "Key T", 0x0074, false},
    {0x70018, "Key U", 0x0075, false},
    {0x70019, "Key V", 0x0076, false},
    {0x7001a, "Key W", 0x0077, false},
    {0x7001b, "Key X", 0x0078, false},
    {0x7001c, "Key Y", 0x0079, false},
    {0x7001d, "Key Z", 0x007a, false},
    {0x7001e, "Digit 1", 0x0031, false},
    {0x7001f, "Digit 2", 0x0032, false},
    {0x70020, "Digit 3", 0x0033, false},
    {0x70021, "Digit 4", 0x0034, false},
    {0x70022, "Digit 5", 0x0035, false},
    {0x70023, "Digit 6", 0x0036, false},
    {0x70024, "Digit 7", 0x0037, false},
    {0x70025, "Digit 8", 0x0038, false},
    {0x70026, "Digit 9", 0x0039, false},
    {0x70027, "Digit 0", 0x0030, false},
    {0x70028, "Enter", 0xff0d, false},
    {0x70029, "Escape", 0xff1b, false},
    {0x7002a, "Backspace", 0xff08, false},
    {0x7002b, "Tab", 0xff09, false},
    {0x7002c, "Space", 0x0020, false},
    {0x7002d, "Minus", 0x002d, false},
    {0x7002e, "Equal", 0x003d, false},
    {0x7002f, "Bracket Left", 0x005b, false},
    {0x70030, "Bracket Right", 0x005d, false},
    {0x70031, "Backslash", 0x005c, false},
    {0x70033, "Semicolon", 0x003b, false},
    {0x70034, "Quote", 0x0027, false},
    {0x70035, "Backquote", 0x0060, false},
    {0x70036, "Comma", 0x002c, false},
    {0x70037, "Period", 0x002e, false},
    {0x70038, "Slash", 0x002f, false},
    {0x70039, "Caps Lock", 0xffe5, true},
    {0x7003a, "F1", 0xffbe, false},
    {0x7003b, "F2", 0xffbf, false},
    {0x7003c, "F3", 0xffc0, false},
    {0x7003d, "F4", 0xffc1, false},
    {0x7003e, "F5", 0xffc2, false},
    {0x7003f, "F6", 0xffc3, false},
    {0x70040, "F7", 0xffc4, false},
    {0x70041, "F8", 0xffc5, false},
    {0x70042, "F9", 0xffc6, false},
    {0x70043, "F10", 0xffc7, false},
    {0x70044, "F11", 0xffc8, false},
    {0x70045, "F12", 0xffc9, false},
    {0x70046, "Print Screen", 0xff61, false},
    {0x70047, "Scroll Lock", 0xff14, false},
    {0x70048, "Pause", 0xff13, false},
    {0x70049, "Insert", 0xff63, false},
    {0x7004a, "Home", 0xff50, false},
    {0x7004b, "Page Up", 0xff55, false},
    {0x7004c, "Delete", 0xffff, false},
    {0x7004d, "End", 0xff57, false},
    {0x7004e, "Page Down", 0xff56, false},
    {0x7004f, "Arrow Right", 0xff53, false},
    {0x70050, "Arrow Left", 0xff51, false},
    {0x70051, "Arrow Down", 0xff54, false},
    {0x70052, "Arrow Up", 0xff52, false},
    {0x70053, "Num Lock", 0xff7f, false},
    {0x70054, "Numpad Divide", 0xffaf, false},
    {0x70055, "Numpad Multiply", 0xffaa, false},
    {0x70056, "Numpad Subtract", 0xffad, false},
    {0x70057, "Numpad Add", 0xffab, false},
    {0x70058, "Numpad Enter", 0xff8d, false},
    {0x70059, "Numpad 1", 0xffb1, false},
    {0x7005a, "Numpad 2", 0xffb2, false},
    {0x7005b, "Numpad 3", 0xffb3, false},
    {0x7005c, "Numpad 4", 0xffb4, false},
    {0x7005d, "Numpad 5", 0xffb5, false},
    {0x7005e, "Numpad 6", 0xffb6, false},
    {0x7005f, "Numpad 7", 0xffb7, false},
    {0x70060, "Numpad 8", 0xffb8, false},
    {0x70061, "Numpad 9", 0xffb9, false},
    {0x70062, "Numpad 0", 0xffb0, false},
    {0x70063, "Numpad Decimal", 0xffae, false},
    {0x70065, "Context Menu", 0xff67, false},
    {0x70068, "F13", 0xffca, false},
    {0x70069, "F14", 0xffcb, false},
    {0x7006a, "F15", 0xffcc, false},
    {0x7006b, "F16", 0xffcd, false},
    {0x7006c, "F17", 0xffce, false},
    {0x7006d, "F18", 0xffcf, false},
    {0x7006e, "F19", 0xffd0, false},
    {0x7006f, "F20", 0xffd1, false},
    {0x70070, "F21", 0xffd2, false},
    {0x70071, "F22", 0xffd3, false},
    {0x70072, "F23", 0xffd4, false},
    {0x70073, "F24", 0xffd5, false},
    {0x700e0, "Control Left", 0xffe3, true},
    {0x700e1, "Shift Left", 0xffe1, true},
    {0x700e2, "Alt Left", 0xffe9, true},
    {0x700e3, "Meta Left", 0xffeb, true},
    {0x700e4, "Control Right", 0xffe4, true},
    {0x700e5, "Shift Right", 0xffe2, true},
    {0x700e6, "Alt Right", 0xffea, true},
    {0x700e7, "Meta Right", 0xffec, true},
};
} // namespace

std::optional<HidKey> byUsage(std::int64_t usageCode)
{
    // Linear scan from the first entry; usage 0x70029, for example, stops at the Escape entry.
    const auto it = std::find_if(std::begin(keys), std::end(keys), [&](const HidKey &k) { return k.usageCode == usageCode; });
    // A usage the table lacks, including any value outside the keyboard page, gives none rather
    // than a fallback key.
    if (it == std::end(keys))
        return std::nullopt;
    // Returns the entry by value; its name still points at the string literal in the table, which
    // lives for the whole program.
    return *it;
}

std::optional<HidKey> byKeysym(std::uint32_t keysym)
{
    // Upper-case Latin letters share the key of their lower-case keysym.
    if (keysym >= 'A' && keysym <= 'Z')
        keysym += 'a' - 'A';
    // Compares the folded keysym with each entry's keysym: 'P' (0x50) was folded above to 'p'
    // (0x70), which matches the "Key P" entry, usage 0x70013.
    const auto it = std::find_if(std::begin(keys), std::end(keys), [&](const HidKey &k) { return k.keysym == keysym; });
    // Keysyms the table does not list, such as shifted symbols or keypad keys with NumLock off,
    // give none here; callers map those themselves.
    if (it == std::end(keys))
        return std::nullopt;
    return *it;
}

QString keyLabel(std::int64_t usageCode)
{
    // Every label goes through the table, so a usage the table lacks gets no name of its own.
    const std::optional<HidKey> key = byUsage(usageCode);
    // Usage 0, which usageForKey returns for a key it cannot identify, also lands here, since no
    // entry has that code.
    if (!key)
        return QStringLiteral("Key");
    // The table's names are all plain ASCII literals, so Latin-1 decoding reproduces them exactly.
    QString name = QString::fromLatin1(key->name);
    // The prefixes are cut by their fixed lengths: "Key " is 4 characters and "Digit " is 6, so
    // "Key P" gives "P" and "Digit 1" gives "1".
    if (name.startsWith(QLatin1String("Key ")))
        return name.mid(4);
    if (name.startsWith(QLatin1String("Digit ")))
        return name.mid(6);
    // Names without either prefix, such as "Arrow Up" or "F5", are shown whole.
    return name;
}

} // namespace corvane::hidKeys
