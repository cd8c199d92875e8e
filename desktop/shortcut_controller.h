#pragma once

#include "core/observable.h"
#include "desktop/shortcut_binding.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace corvane {

class ShortcutService;

// The value of shortcutControllerProvider: a read-only copy of the current bindings (the
// defaults without a service) and the settings screen's way to change them. The copy is renewed
// after a successful rebind or restore; a failed call leaves it and passes the failure on.
// UI thread only.
class ShortcutController : public Observable {
    Q_OBJECT
public:
    // service may be null: every operation then does nothing. Not owned.
    explicit ShortcutController(ShortcutService *service, QObject *parent = nullptr);

    const QList<ShortcutBinding> &bindings() const { return m_bindings; }
    ShortcutBinding bindingFor(ShortcutAction action) const;

    QCoro::Task<void> rebind(ShortcutAction action, ShortcutBinding binding);
    QCoro::Task<void> restoreDefaults();
    QCoro::Task<void> suspendHotkeys();
    QCoro::Task<void> resumeHotkeys();

private:
    void refresh();

    QPointer<ShortcutService> m_service;
    QList<ShortcutBinding> m_bindings;
};

} // namespace corvane
