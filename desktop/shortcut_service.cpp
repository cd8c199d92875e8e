/*
 * Keeps each action's binding in a map, reads them from preferences in load and registers them
 * through the hotkey facility. Rebinding and restoring go through switchBindings, which
 * re-registers all three and puts the previous map back when registration fails; only after that
 * succeeds is the result stored, as the differences from the defaults. reregisterAll is the one
 * registration path, used by registerAll, resume and switchBindings, and it records which actions
 * failed.
 */
#include "desktop/shortcut_service.h"

#include "core/log.h"
#include "desktop/hotkey_facility.h"
#include "settings/preferences_service.h"

#include <stdexcept>

namespace corvane {

ShortcutService::ShortcutService(PreferencesService *preferences, HotkeyFacility *facility, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_facility(facility)
{
}

QCoro::Task<void> ShortcutService::load()
{
    const nlohmann::ordered_json stored = m_preferences ? m_preferences->getCustomShortcuts() : nlohmann::ordered_json::object();
    m_bindings.clear();
    for (ShortcutAction action : shortcutAction::all) {
        ShortcutBinding binding = ShortcutBinding::defaultFor(action);
        // Only keys naming an action are looked up, so unknown names in the stored object are
        // skipped; a non-object gives no entries.
        const auto entry = stored.is_object() ? stored.find(shortcutAction::name(action).toStdString()) : stored.end();
        if (stored.is_object() && entry != stored.end()) {
            try {
                const ShortcutBinding stored = ShortcutBinding::fromJson(action, *entry);
                // A combination the rules refuse would swallow ordinary typing: never grab it.
                if (const std::optional<QString> refused = stored.refusal())
                    throw std::invalid_argument(refused->toStdString());
                binding = stored;
            } catch (const std::exception &error) {
                logLine(QStringLiteral("Stored shortcut for %1 ignored: %2")
                            .arg(shortcutAction::name(action), QString::fromUtf8(error.what())));
            }
        }
        // Every action gets an entry, stored or default, so the map holds all three after load.
        m_bindings.insert_or_assign(action, binding);
    }
    m_loaded = true;
    emit bindingsChanged();
    co_return;
}

ShortcutBinding ShortcutService::bindingFor(ShortcutAction action) const
{
    const auto it = m_bindings.find(action);
    return it != m_bindings.end() ? it->second : ShortcutBinding::defaultFor(action);
}

QList<ShortcutBinding> ShortcutService::bindings() const
{
    QList<ShortcutBinding> result;
    for (ShortcutAction action : shortcutAction::all)
        result.append(bindingFor(action));
    return result;
}

QCoro::Task<void> ShortcutService::registerAll(Handlers handlers)
{
    // The first registration loads the stored bindings, so callers need not call load beforehand.
    if (!m_loaded)
        co_await load();
    m_handlers = std::move(handlers);
    reregisterAll();
}

void ShortcutService::reregisterAll()
{
    m_unregistered.clear();
    if (!m_facility)
        return;
    // Everything is dropped first so a combination replaced in the map does not stay registered
    // under its old keys.
    m_facility->unregisterAll();
    QStringList reasons;
    for (ShortcutAction action : shortcutAction::all) {
        const auto handler = m_handlers.find(action);
        // Each action is tried on its own: one failure does not stop the rest from being
        // registered.
        try {
            m_facility->registerHotKey(bindingFor(action).toHotKey(),
                                       handler != m_handlers.end() ? handler->second : std::function<void()>());
        } catch (const std::exception &error) {
            m_unregistered.append(action);
            // Reasons collect into one message, e.g. "Ctrl+Shift+P: reason; Ctrl+Shift+E: reason".
            reasons.append(bindingFor(action).displayString() + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    if (!reasons.isEmpty())
        throw ShortcutRegistrationException(std::make_exception_ptr(std::runtime_error(reasons.join(QStringLiteral("; ")).toStdString())));
}

QCoro::Task<void> ShortcutService::suspend()
{
    // Handlers and bindings stay in place, so resume re-registers exactly what was active.
    if (m_facility)
        m_facility->unregisterAll();
    co_return;
}

QCoro::Task<void> ShortcutService::resume()
{
    reregisterAll();
    co_return;
}

QCoro::Task<void> ShortcutService::rebind(ShortcutAction action, ShortcutBinding binding)
{
    if (const std::optional<QString> refused = binding.refusal())
        throw ShortcutValidationException(*refused);
    for (ShortcutAction other : shortcutAction::all) {
        // sameCombination ignores order, so Shift+Ctrl+P for enhanceText is refused while
        // openPalette holds Ctrl+Shift+P.
        if (other != action && bindingFor(other).sameCombination(binding))
            throw ShortcutValidationException(
                QStringLiteral("That combination is already used by \"%1\".").arg(shortcutAction::title(other)));
    }
    std::map<ShortcutAction, ShortcutBinding> next = m_bindings;
    // Rebuilt with `action`, so the value belongs to the action it is filed under even if the
    // given binding names another.
    next.insert_or_assign(action, ShortcutBinding(action, binding.usageCode(), binding.keyLabel(), binding.modifiers()));
    switchBindings(std::move(next));
    // Only reached when registration succeeded, so a rolled-back rebind stores nothing.
    co_await persist();
}

QCoro::Task<void> ShortcutService::restoreDefaults()
{
    std::map<ShortcutAction, ShortcutBinding> defaults;
    for (const ShortcutBinding &binding : ShortcutBinding::defaults())
        defaults.insert_or_assign(binding.action(), binding);
    // Like a rebind: if a default is held elsewhere the user keeps the combinations they had,
    // in memory and in the stored form alike, and is told.
    switchBindings(std::move(defaults));
    if (m_preferences)
        co_await m_preferences->clearCustomShortcuts();
}

void ShortcutService::switchBindings(std::map<ShortcutAction, ShortcutBinding> next)
{
    // Copy kept for the rollback before the map is replaced.
    const std::map<ShortcutAction, ShortcutBinding> previous = m_bindings;
    m_bindings = std::move(next);
    try {
        reregisterAll();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        m_bindings = previous;
        // Not guarded: if even the old combinations cannot be taken back, that is the failure.
        reregisterAll();
        // Other exceptions from the first attempt are wrapped so callers see only
        // ShortcutRegistrationException, with the original as its cause.
        try {
            std::rethrow_exception(failure);
        } catch (const ShortcutRegistrationException &) {
            throw;
        } catch (...) {
            throw ShortcutRegistrationException(std::current_exception());
        }
    }
    // Signalled only when the new map was taken into use.
    emit bindingsChanged();
}

QCoro::Task<void> ShortcutService::persist()
{
    if (!m_preferences)
        co_return;
    nlohmann::ordered_json custom = nlohmann::ordered_json::object();
    for (ShortcutAction action : shortcutAction::all) {
        const ShortcutBinding binding = bindingFor(action);
        // Compared with sameCombination, so a default with its modifiers in another order is not
        // stored.
        if (!binding.sameCombination(ShortcutBinding::defaultFor(action)))
            custom[shortcutAction::name(action).toStdString()] = binding.toJson();
    }
    // When nothing differs from the defaults the stored entry is cleared instead of written as an
    // empty object.
    if (custom.empty())
        co_await m_preferences->clearCustomShortcuts();
    else
        co_await m_preferences->setCustomShortcuts(custom);
}

} // namespace corvane
