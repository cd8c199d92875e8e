/*
 * Wraps an optional ShortcutService for the settings screen, holding a copy of its bindings that
 * is refreshed and announced through changed only after a rebind or restore completes; when one
 * throws, refresh is skipped and the copy stays.
 */
#include "desktop/shortcut_controller.h"

#include "desktop/shortcut_service.h"

namespace corvane {

ShortcutController::ShortcutController(ShortcutService *service, QObject *parent)
    : Observable(parent), m_service(service), m_bindings(service ? service->bindings() : ShortcutBinding::defaults())
{
}

ShortcutBinding ShortcutController::bindingFor(ShortcutAction action) const
{
    for (const ShortcutBinding &binding : m_bindings)
        if (binding.action() == action)
            return binding;
    return ShortcutBinding::defaultFor(action);
}

QCoro::Task<void> ShortcutController::rebind(ShortcutAction action, ShortcutBinding binding)
{
    if (!m_service)
        co_return;
    co_await m_service->rebind(action, std::move(binding));
    refresh();
}

QCoro::Task<void> ShortcutController::restoreDefaults()
{
    if (!m_service)
        co_return;
    co_await m_service->restoreDefaults();
    refresh();
}

QCoro::Task<void> ShortcutController::suspendHotkeys()
{
    if (m_service)
        co_await m_service->suspend();
}

QCoro::Task<void> ShortcutController::resumeHotkeys()
{
    if (m_service)
        co_await m_service->resume();
}

void ShortcutController::refresh()
{
    // Reached only with a service, since both callers return early without one.
    m_bindings = m_service->bindings();
    emit changed();
}

} // namespace corvane
