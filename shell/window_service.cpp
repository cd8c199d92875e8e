#include "shell/window_service.h"

#include "core/async.h"
#include "core/log.h"
#include "desktop/selection_capture.h"
#include "desktop/text_insertion_service.h"
#include "shell/window_facility.h"

#include <chrono>

namespace corvane {

namespace {
// CORVANE_TRACE_SHOW=1 prints when each part of a show ended, on the monotonic clock (ns), for
// the shortcut benchmark, which splits the time into capture, our own work and the window
// manager's.
bool traceShows()
{
    static const bool on = qEnvironmentVariableIntValue("CORVANE_TRACE_SHOW") == 1;
    return on;
}

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr int showCopyDelayMs = 50;
constexpr int showReadDelayMs = 100;
constexpr int refocusDelayMs = 50;
} // namespace

WindowService::WindowService(WindowFacility &facility) : m_facility(facility) {}

QSize WindowService::dpiAware(QSize logical) const
{
    const qreal ratio = m_facility.devicePixelRatio();
    return QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

QSize WindowService::activeWindowSize() const
{
    try {
        if (m_hooks.onboardingInProgress && m_hooks.onboardingInProgress())
            return dpiAware(onboardingLogicalSize);
    } catch (...) {
        return dpiAwareWindowSize();
    }
    return dpiAwareWindowSize();
}

QCoro::Task<void> WindowService::bringToFront()
{
    m_facility.setOpacity(0);
    m_facility.show();
    m_facility.setPhysicalSize(activeWindowSize());
    m_facility.centreOnPointerScreen();
    m_facility.focus();
    m_facility.setOpacity(1);
    co_return;
}

QCoro::Task<void> WindowService::show()
{
    // A hide (or a newer show) while this one waits on the other application ends it there.
    const quint64 generation = ++m_generation;
    m_capturing = true;
    const qint64 startedNs = monotonicNs();
    co_await TextInsertionService::savePreviousApp();
    const qint64 savedNs = monotonicNs();
    const bool direct = co_await TextInsertionService::readsSelectionDirectly();
    const std::optional<QString> captured = co_await captureSelection(showCopyDelayMs, showReadDelayMs);
    const qint64 capturedNs = monotonicNs();
    if (generation != m_generation)
        co_return;
    m_capturing = false;
    co_await bringToFront();
    m_hidden = false;
    if (traceShows())
        logLine(QStringLiteral("show trace: start=%1 saved=%2 captured=%3 front=%4 fixed_wait_ms=%5")
                    .arg(startedNs).arg(savedNs).arg(capturedNs).arg(monotonicNs())
                    .arg(direct ? 0 : showCopyDelayMs + showReadDelayMs));
    if (captured)
        logLine(QStringLiteral("Show captured %1 characters").arg(captured->size()));
    co_await delay(refocusDelayMs);
    if (generation != m_generation)
        co_return;
    m_facility.focus();
    if (m_hooks.selectionCaptured)
        m_hooks.selectionCaptured(captured);
    if (m_hooks.shown)
        m_hooks.shown();
}

QCoro::Task<void> WindowService::hide()
{
    ++m_generation;
    m_capturing = false;
    const bool hadFocus = m_facility.isActive();
    m_facility.setOpacity(0);
    // On X11 an off-screen 1x1 window keeps the keyboard focus; unmapping hands it back.
    m_facility.hide();
    m_hidden = true;
    // Window managers differ in where the focus goes after an unmap; send it back explicitly.
    if (hadFocus)
        co_await TextInsertionService::activatePreviousApp();
}

QCoro::Task<void> WindowService::toggle()
{
    // A press while a show is still capturing is the second press of a toggle: it hides.
    if (m_hidden && !m_capturing)
        co_await show();
    else
        co_await hide();
}

} // namespace corvane
