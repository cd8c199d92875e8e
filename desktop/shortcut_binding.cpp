/*
 * Describes shortcut actions and modifier keys by stable names and display text, and models a
 * binding of an action to a key plus modifiers. A binding can check itself for unusable
 * combinations and render itself for display. It round-trips through JSON by modifier name and
 * converts to and from the recorder's and hotkey facility's types. Two exception types carry the
 * user-facing messages for invalid or unregistrable shortcuts.
 */
#include "desktop/shortcut_binding.h"

#include "desktop/hid_keys.h"

#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace corvane {

namespace shortcutAction {

QString name(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::openPalette: return QStringLiteral("openPalette");
    case ShortcutAction::saveNewPrompt: return QStringLiteral("saveNewPrompt");
    case ShortcutAction::enhanceText: return QStringLiteral("enhanceText");
    }
    // Reached only for a value outside the enumerators, giving an empty string.
    return {};
}

QString title(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::openPalette: return QStringLiteral("Open Command Palette");
    case ShortcutAction::saveNewPrompt: return QStringLiteral("Save New Prompt");
    case ShortcutAction::enhanceText: return QStringLiteral("Enhance Text");
    }
    return {};
}

QString description(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::openPalette: return QStringLiteral("Search and retrieve your prompts");
    case ShortcutAction::saveNewPrompt: return QStringLiteral("Capture a prompt for later use");
    case ShortcutAction::enhanceText: return QStringLiteral("Improve any selected text with AI");
    }
    return {};
}

std::optional<ShortcutAction> fromName(const QString &n)
{
    // Exact, case-sensitive match against name(), so stored names must be spelled as name()
    // returns them.
    for (ShortcutAction action : all)
        if (name(action) == n)
            return action;
    return std::nullopt;
}

} // namespace shortcutAction

namespace modifierKey {

namespace {
// Lists every ModifierKey, so fromName can reverse name().
constexpr std::array<ModifierKey, 6> allKeys{ModifierKey::alt, ModifierKey::capsLock, ModifierKey::control,
                                             ModifierKey::fn, ModifierKey::meta, ModifierKey::shift};
}

QString name(ModifierKey key)
{
    switch (key) {
    case ModifierKey::alt: return QStringLiteral("alt");
    case ModifierKey::capsLock: return QStringLiteral("capsLock");
    case ModifierKey::control: return QStringLiteral("control");
    case ModifierKey::fn: return QStringLiteral("fn");
    case ModifierKey::meta: return QStringLiteral("meta");
    case ModifierKey::shift: return QStringLiteral("shift");
    }
    return {};
}

QString label(ModifierKey key)
{
    switch (key) {
    case ModifierKey::alt: return QStringLiteral("Alt");
    case ModifierKey::capsLock: return QStringLiteral("CapsLock");
    case ModifierKey::control: return QStringLiteral("Ctrl");
    case ModifierKey::fn: return QStringLiteral("Fn");
    case ModifierKey::meta: return QStringLiteral("Super");
    case ModifierKey::shift: return QStringLiteral("Shift");
    }
    return {};
}

std::optional<ModifierKey> fromName(const QString &n)
{
    for (ModifierKey key : allKeys)
        if (name(key) == n)
            return key;
    return std::nullopt;
}

} // namespace modifierKey

ShortcutBinding::ShortcutBinding(ShortcutAction action, std::int64_t usageCode, QString keyLabel,
                                 QList<ModifierKey> modifiers)
    : m_action(action), m_usageCode(usageCode), m_keyLabel(std::move(keyLabel)), m_modifiers(std::move(modifiers))
{
}

std::optional<QString> ShortcutBinding::refusal() const
{
    constexpr std::int64_t capsLock = 0x70039, scrollLock = 0x70047, numLock = 0x70053;
    // Lock checks come first, so Caps Lock with no other modifier reports the lock message, not
    // the missing-modifier one.
    if (m_modifiers.contains(ModifierKey::capsLock) || m_usageCode == capsLock || m_usageCode == scrollLock
        || m_usageCode == numLock)
        return QStringLiteral("Lock keys cannot be part of a shortcut. Use Ctrl, Alt, Shift or Super.");
    // An empty modifier list would grab a bare key system-wide.
    if (m_modifiers.isEmpty())
        return QStringLiteral("Add at least one modifier key (e.g. Ctrl, Cmd or Shift).");
    // Reached only with a non-empty list, so all_of is not vacuously true; [shift] and [shift,
    // shift] are refused, while [shift, control] passes.
    if (std::all_of(m_modifiers.begin(), m_modifiers.end(), [](ModifierKey key) { return key == ModifierKey::shift; }))
        return QStringLiteral("Add Ctrl, Alt or Super: Shift alone would catch ordinary typing.");
    return std::nullopt;
}

ShortcutBinding ShortcutBinding::defaultFor(ShortcutAction action)
{
    // Every default uses Ctrl+Shift, so defaults differ only in the key.
    const QList<ModifierKey> mods{ModifierKey::control, ModifierKey::shift};
    switch (action) {
    // Each usage matches the table entry whose label is given, e.g. 0x70013 is "Key P".
    case ShortcutAction::openPalette: return ShortcutBinding(action, 0x70013, QStringLiteral("P"), mods);
    case ShortcutAction::saveNewPrompt: return ShortcutBinding(action, 0x70011, QStringLiteral("N"), mods);
    case ShortcutAction::enhanceText: return ShortcutBinding(action, 0x70008, QStringLiteral("E"), mods);
    }
    // Only for a value outside the enumerators: usage 0 with an empty label.
    return ShortcutBinding(action, 0, {}, mods);
}

QList<ShortcutBinding> ShortcutBinding::defaults()
{
    QList<ShortcutBinding> result;
    // One default per action, in the order of shortcutAction::all.
    for (ShortcutAction action : shortcutAction::all)
        result.append(defaultFor(action));
    return result;
}

QString ShortcutBinding::displayString() const
{
    QStringList parts;
    // Modifiers keep their stored order: [control, shift] with "P" shows "Ctrl+Shift+P".
    for (ModifierKey key : m_modifiers)
        parts.append(modifierKey::label(key));
    parts.append(m_keyLabel);
    return parts.join(QLatin1Char('+'));
}

bool ShortcutBinding::sameCombination(const ShortcutBinding &other) const
{
    if (m_usageCode != other.m_usageCode)
        return false;
    // Sets ignore order and duplicates, so Ctrl+Shift+P equals Shift+Ctrl+P; the action and key
    // label are not compared.
    const QSet<ModifierKey> mine(m_modifiers.begin(), m_modifiers.end());
    const QSet<ModifierKey> theirs(other.m_modifiers.begin(), other.m_modifiers.end());
    return mine == theirs;
}

nlohmann::ordered_json ShortcutBinding::toJson() const
{
    // Modifiers are stored by name(), the form fromJson reads back.
    nlohmann::ordered_json mods = nlohmann::ordered_json::array();
    for (ModifierKey key : m_modifiers)
        mods.push_back(modifierKey::name(key).toStdString());
    // ordered_json keeps the keys in this order when written out.
    return {{"usageCode", m_usageCode}, {"keyLabel", m_keyLabel.toStdString()}, {"modifiers", mods}};
}

ShortcutBinding ShortcutBinding::fromJson(ShortcutAction action, const nlohmann::ordered_json &object)
{
    // The action is not stored in the object; the caller supplies it.
    if (!object.is_object())
        throw std::invalid_argument("a stored shortcut is not an object");
    const auto usage = object.find("usageCode");
    // usageCode is the only required field.
    if (usage == object.end() || !usage->is_number_integer())
        throw std::invalid_argument("\"usageCode\" is missing or not an integer");
    QString keyLabel;
    // A missing keyLabel leaves the label empty rather than deriving one from the usage.
    if (const auto label = object.find("keyLabel"); label != object.end()) {
        if (!label->is_string())
            throw std::invalid_argument("\"keyLabel\" is not text");
        keyLabel = QString::fromStdString(label->get<std::string>());
    }
    QList<ModifierKey> modifiers;
    if (const auto mods = object.find("modifiers"); mods != object.end()) {
        if (!mods->is_array())
            throw std::invalid_argument("\"modifiers\" is not a list");
        for (const auto &entry : *mods) {
            // Non-string entries count as unknown modifiers.
            const std::optional<ModifierKey> key =
                entry.is_string() ? modifierKey::fromName(QString::fromStdString(entry.get<std::string>())) : std::nullopt;
            if (!key)
                throw std::invalid_argument("unknown modifier " + entry.dump());
            modifiers.append(*key);
        }
    }
    // No refusal() check here: a stored binding with, say, no modifiers loads as is.
    return ShortcutBinding(action, usage->get<std::int64_t>(), keyLabel, modifiers);
}

HotKey ShortcutBinding::toHotKey() const
{
    // The identifier is "corvane." plus the action name, e.g. "corvane.openPalette".
    return HotKey{QStringLiteral("corvane.") + shortcutAction::name(m_action), m_usageCode, m_modifiers};
}

ShortcutBinding ShortcutBinding::fromHotKey(ShortcutAction action, const RecordedKey &key)
{
    // The label is rebuilt from the usage, so 0x7001e gives "1"; an unknown usage gives "Key".
    return ShortcutBinding(action, key.usageCode, hidKeys::keyLabel(key.usageCode), key.modifiers);
}

ShortcutValidationException::ShortcutValidationException(const QString &message)
    : AppException(message, message)
{
}

QString ShortcutRegistrationException::text()
{
    return QStringLiteral("That combination could not be set. It may be in use by your system or another app.");
}

// The cause is kept so the underlying error can still be reached behind the fixed message.
ShortcutRegistrationException::ShortcutRegistrationException(std::exception_ptr cause)
    : AppException(text(), text(), std::move(cause))
{
}

} // namespace corvane
