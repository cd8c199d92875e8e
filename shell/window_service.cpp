#include "shell/window_service.h"

#include "core/async.h"
#include "shell/window_facility.h"

namespace corvane {

WindowService::WindowService(WindowFacility &facility) : m_facility(facility) {}

QSize WindowService::dpiAware(QSize logical) const
{
    const qreal ratio = m_facility.devicePixelRatio();
    return QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

QSize WindowService::activeWindowSize() const
{
    // The onboarding size applies while the first-run flow is in progress; that flow has not
    // landed, so the normal size always applies.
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
    // Remembering the previous application and capturing its selection join here when the
    // host channels land.
    co_await bringToFront();
    m_hidden = false;
    co_await delay(50);
    m_facility.focus();
}

QCoro::Task<void> WindowService::hide()
{
    m_facility.setOpacity(0);
    // On X11 an off-screen 1x1 window keeps the keyboard focus; unmapping hands it back.
    m_facility.hide();
    m_hidden = true;
    co_return;
}

QCoro::Task<void> WindowService::toggle()
{
    if (m_hidden)
        co_await show();
    else
        co_await hide();
}

} // namespace corvane
