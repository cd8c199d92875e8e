#pragma once

#include "core/app_exception.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace corvane {

// The three global shortcuts, in this order. The name is the stored key.
enum class ShortcutAction { openPalette, saveNewPrompt, enhanceText };

namespace shortcutAction {
inline constexpr std::array<ShortcutAction, 3> all{ShortcutAction::openPalette, ShortcutAction::saveNewPrompt,
                                                   ShortcutAction::enhanceText};
QString name(ShortcutAction action);
QString title(ShortcutAction action);
QString description(ShortcutAction action);
std::optional<ShortcutAction> fromName(const QString &name);
} // namespace shortcutAction

// Modifier keys of the global-hotkey facility, stored by name.
enum class ModifierKey { alt, capsLock, control, fn, meta, shift };

namespace modifierKey {
QString name(ModifierKey key);
// "Alt", "CapsLock", "Ctrl", "Fn", "Super" (the meta key's label on this desktop), "Shift".
QString label(ModifierKey key);
std::optional<ModifierKey> fromName(const QString &name);
} // namespace modifierKey

// What the global-hotkey facility registers: identifier "corvane." + action name, the physical
// key, the modifiers; always system-wide.
struct HotKey {
    QString identifier;
    std::int64_t usageCode = 0;
    QList<ModifierKey> modifiers;
};

// A recorded key combination: the physical key and the modifiers held, in the order pressed.
struct RecordedKey {
    std::int64_t usageCode = 0;
    QList<ModifierKey> modifiers;
};

// The combination bound to one action. Immutable value.
class ShortcutBinding {
public:
    ShortcutBinding(ShortcutAction action, std::int64_t usageCode, QString keyLabel, QList<ModifierKey> modifiers);

    ShortcutAction action() const { return m_action; }
    std::int64_t usageCode() const { return m_usageCode; }
    const QString &keyLabel() const { return m_keyLabel; }
    const QList<ModifierKey> &modifiers() const { return m_modifiers; }

    // Why the combination cannot be a global shortcut, in words for the user; none when it can.
    // Refused: no modifier; a lock key (CapsLock, NumLock, ScrollLock) as a modifier or as the
    // key, since a lock that is on would turn ordinary typing into the shortcut; Shift as the only
    // modifier, which would swallow the capital letter it types.
    std::optional<QString> refusal() const;

    // Ctrl+Shift+P, Ctrl+Shift+N, Ctrl+Shift+E, with modifiers [control, shift].
    static ShortcutBinding defaultFor(ShortcutAction action);
    static QList<ShortcutBinding> defaults();

    // Modifier labels in stored order, then the key label, joined by "+".
    QString displayString() const;
    // Same key and the same set of modifiers (order and repetition ignored).
    bool sameCombination(const ShortcutBinding &other) const;

    // {"usageCode": integer, "keyLabel": text, "modifiers": [names]}.
    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument for an object that does not read: "usageCode" absent or not an
    // integer, a modifier name that is not one of the six, or something that is not an object.
    // "modifiers" absent reads as none, "keyLabel" absent as "".
    static ShortcutBinding fromJson(ShortcutAction action, const nlohmann::ordered_json &object);

    HotKey toHotKey() const;
    static ShortcutBinding fromHotKey(ShortcutAction action, const RecordedKey &key);

    bool operator==(const ShortcutBinding &other) const = default;

private:
    ShortcutAction m_action;
    std::int64_t m_usageCode;
    QString m_keyLabel;
    QList<ModifierKey> m_modifiers;
};

// A rebinding the rules refuse; the message is meant for the user.
class ShortcutValidationException : public AppException {
public:
    explicit ShortcutValidationException(const QString &message);
    // The message alone: it is written for the user and logged as it is shown.
    QString toString() const override { return message(); }
};

// The facility would not take the combination (usually because another program holds it).
// The cause, when given, carries the facility's own reason for logs.
class ShortcutRegistrationException : public AppException {
public:
    static QString text();
    explicit ShortcutRegistrationException(std::exception_ptr cause = nullptr);
    QString toString() const override { return message(); }
};

} // namespace corvane
