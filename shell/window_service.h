#pragma once

#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class WindowFacility;

// The palette window's show and hide. The window is never closed while the process runs.
// UI thread only; the show/hide sequences may interleave when started without awaiting, and
// each step is idempotent (the last size and position win).
class WindowService {
public:
    static constexpr QSize normalLogicalSize{680, 420};
    static constexpr QSize onboardingLogicalSize{680, 600};

    // What a show hands on: the text captured from the application in front (none when nothing
    // new was selected), then "the window is up" for the throttled release check.
    struct Hooks {
        std::function<void(std::optional<QString>)> selectionCaptured;
        std::function<void()> shown;
        // True while the first-run flow is in progress (the window is then taller).
        std::function<bool()> onboardingInProgress;
    };

    explicit WindowService(WindowFacility &facility);

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    bool isHidden() const { return m_hidden; }
    // A show is waiting on the other application's selection.
    bool isCapturing() const { return m_capturing; }

    // Logical size times the device pixel ratio of the application's first view (device pixels).
    QSize dpiAware(QSize logical) const;
    QSize dpiAwareWindowSize() const { return dpiAware(normalLogicalSize); }
    QSize activeWindowSize() const;

    // Remembers the application in front, captures its selection (read directly where the host
    // can, else with a simulated copy), brings the window up and hands the captured text on.
    QCoro::Task<void> show();
    // Unmaps the window and gives the keyboard back to the application that was in front.
    QCoro::Task<void> hide();
    QCoro::Task<void> toggle();
    // Opacity 0, show, size, centre on the pointer's display, focus, opacity 1.
    QCoro::Task<void> bringToFront();

private:
    WindowFacility &m_facility;
    Hooks m_hooks;
    bool m_hidden = false;
    bool m_capturing = false;
    quint64 m_generation = 0;
};

} // namespace corvane
