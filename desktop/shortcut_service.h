#pragma once

#include "desktop/shortcut_binding.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <map>

namespace corvane {

class HotkeyFacility;
class PreferencesService;

// The three global shortcuts: their bindings (stored under "custom_shortcuts", only those that
// differ from the defaults), registration with the global-hotkey facility, rebinding with
// validation and rollback, restoring the defaults, and suspending while a new combination is
// recorded. UI thread only.
//
// Stored bindings that do not read (a bad modifier name, a missing or non-integer "usageCode")
// fall back to that action's default; a stored text that is not a JSON object counts as no
// custom bindings at all, and names that are not actions are ignored (and dropped at the next
// save). Neither is rewritten until the user rebinds or restores the defaults.
class ShortcutService : public QObject {
    Q_OBJECT
public:
    using Handlers = std::map<ShortcutAction, std::function<void()>>;

    // Neither is owned; both must outlive the service. facility may be null (nothing is
    // registered, e.g. without a desktop); preferences may be null (nothing is stored).
    ShortcutService(PreferencesService *preferences, HotkeyFacility *facility, QObject *parent = nullptr);

    QCoro::Task<void> load();
    bool isLoaded() const { return m_loaded; }

    // The current binding, or the default when there is none.
    ShortcutBinding bindingFor(ShortcutAction action) const;
    // All three, in enumeration order.
    QList<ShortcutBinding> bindings() const;

    // Loads first unless loaded; replaces the handlers; registers all three combinations (an
    // action without a handler keeps its combination reserved). Throws
    // ShortcutRegistrationException when any combination could not be taken; the others are
    // registered all the same (see unregisteredActions()).
    QCoro::Task<void> registerAll(Handlers handlers);
    // No global shortcut is active until resume(); the handlers are kept.
    QCoro::Task<void> suspend();
    QCoro::Task<void> resume();
    // Throws ShortcutValidationException (nothing changes) or ShortcutRegistrationException (the
    // previous bindings are back in force and nothing is stored).
    QCoro::Task<void> rebind(ShortcutAction action, ShortcutBinding binding);
    QCoro::Task<void> restoreDefaults();

    // Actions whose combination the last registration could not take.
    const QList<ShortcutAction> &unregisteredActions() const { return m_unregistered; }

signals:
    void bindingsChanged();

private:
    void reregisterAll();
    // Takes `next` into use; when it cannot be registered the previous bindings are put back and
    // re-registered, and ShortcutRegistrationException is thrown.
    void switchBindings(std::map<ShortcutAction, ShortcutBinding> next);
    QCoro::Task<void> persist();

    PreferencesService *m_preferences;
    HotkeyFacility *m_facility;
    std::map<ShortcutAction, ShortcutBinding> m_bindings;
    Handlers m_handlers;
    QList<ShortcutAction> m_unregistered;
    bool m_loaded = false;
};

} // namespace corvane
