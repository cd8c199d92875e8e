#include "host/paste_keys.h"

#include <array>
#include <utility>

namespace corvane {

namespace {
// WM_CLASS names (instance or class, lower case) of terminal emulators and how they paste. A new
// terminal goes here; nothing else needs to know about it.
constexpr std::array<std::pair<const char *, PasteKey>, 28> terminals{{
    // The xterm family pastes the PRIMARY selection with Shift+Insert.
    {"xterm", PasteKey::shiftInsert},
    {"uxterm", PasteKey::shiftInsert},
    {"urxvt", PasteKey::shiftInsert},
    {"rxvt", PasteKey::shiftInsert},
    {"rxvt-unicode", PasteKey::shiftInsert},
    {"st", PasteKey::shiftInsert},
    {"st-256color", PasteKey::shiftInsert},
    {"aterm", PasteKey::shiftInsert},
    {"eterm", PasteKey::shiftInsert},
    // VTE-based and the other modern terminals bind Ctrl+Shift+V to paste the clipboard.
    {"gnome-terminal", PasteKey::controlShiftV},
    {"gnome-terminal-server", PasteKey::controlShiftV},
    {"org.gnome.console", PasteKey::controlShiftV},
    {"kgx", PasteKey::controlShiftV},
    {"sakura", PasteKey::controlShiftV},
    {"xfce4-terminal", PasteKey::controlShiftV},
    {"lxterminal", PasteKey::controlShiftV},
    {"mate-terminal", PasteKey::controlShiftV},
    {"tilix", PasteKey::controlShiftV},
    {"com.gexperts.tilix", PasteKey::controlShiftV},
    {"terminator", PasteKey::controlShiftV},
    {"guake", PasteKey::controlShiftV},
    {"tilda", PasteKey::controlShiftV},
    {"konsole", PasteKey::controlShiftV},
    {"qterminal", PasteKey::controlShiftV},
    {"alacritty", PasteKey::controlShiftV},
    {"kitty", PasteKey::controlShiftV},
    {"org.wezfurlong.wezterm", PasteKey::controlShiftV},
    {"terminology", PasteKey::controlShiftV},
}};
} // namespace

PasteKey pasteKeyForWindowClass(const QString &instance, const QString &className)
{
    const QString a = instance.toLower();
    const QString b = className.toLower();
    for (const auto &[name, key] : terminals) {
        const QLatin1String n(name);
        if (a == n || b == n)
            return key;
    }
    return PasteKey::controlV;
}

QString pasteKeyLabel(PasteKey key)
{
    switch (key) {
    case PasteKey::controlV: return QStringLiteral("Ctrl+V");
    case PasteKey::controlShiftV: return QStringLiteral("Ctrl+Shift+V");
    case PasteKey::shiftInsert: return QStringLiteral("Shift+Insert");
    }
    return QStringLiteral("Ctrl+V");
}

} // namespace corvane
