#pragma once

#include <QCoro/QCoroTask>
#include <QSize>

namespace corvane {

class WindowFacility;

// The palette window's show and hide. The window is never closed while the process runs.
// UI thread only; the show/hide sequences may interleave when started without awaiting, and
// each step is idempotent (the last size and position win).
class WindowService {
public:
    static constexpr QSize normalLogicalSize{680, 420};
    static constexpr QSize onboardingLogicalSize{680, 600};

    explicit WindowService(WindowFacility &facility);

    bool isHidden() const { return m_hidden; }

    // Logical size times the device pixel ratio of the application's first view (device pixels).
    QSize dpiAware(QSize logical) const;
    QSize dpiAwareWindowSize() const { return dpiAware(normalLogicalSize); }
    QSize activeWindowSize() const;

    QCoro::Task<void> show();
    QCoro::Task<void> hide();
    QCoro::Task<void> toggle();
    // Opacity 0, show, size, centre on the pointer's display, focus, opacity 1.
    QCoro::Task<void> bringToFront();

private:
    WindowFacility &m_facility;
    bool m_hidden = false;
};

} // namespace corvane
