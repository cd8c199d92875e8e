#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace corvane {

enum class ToastType { success, error, warning, info };

// What a test (or a caller) can see of the toast on screen.
struct ToastSnapshot {
    ToastType type = ToastType::success;
    QString message;
    int visibleDurationMs = 0;
    qint64 elapsedMs = 0; // since it was shown
    double opacity = 0.0; // 0..1: fading in, fully shown, fading out
    bool visible = false; // the widget is shown on its window
};

// Time source and timer of the toasts. The real one is the monotonic clock with precise
// timers; tests install a manual one to step through the schedule exactly.
class ToastClock {
public:
    virtual ~ToastClock() = default;
    virtual qint64 nowMs() const = 0;
    // Runs `action` once after `delayMs`, unless `context` has been destroyed by then.
    virtual void schedule(int delayMs, QObject *context, std::function<void()> action) = 0;
};

// The one way to tell the user about an outcome: a short message at the bottom centre of a
// window, over everything it shows, that never takes focus. At most one toast is up in the
// whole process; a new one replaces the current one at once, and messages are never queued.
// It lives on the window, not on the dialog that showed it, so it removes itself after its
// visible time even when that dialog has closed. UI thread only.
class Toast {
public:
    static constexpr int kDefaultVisibleMs = 2000;
    static constexpr int kFadeMs = 200;
    // The fade-out starts this long before the visible time ends.
    static constexpr int kFadeOutLeadMs = 400;
    static constexpr int kBottomGapPx = 20;

    // `window`: any widget of the window to show on (its top-level widget is used); nothing
    // happens for null.
    static void show(QWidget *window, const QString &message);
    static void showError(QWidget *window, const QString &message);
    static void showWarning(QWidget *window, const QString &message);
    static void showInfo(QWidget *window, const QString &message, int visibleDurationMs = kDefaultVisibleMs);

    // Toasts shown on `topLevel` go over `host` (a widget inside it, e.g. the visible frame of a
    // window whose edges are a transparent shadow) instead of the whole window. Null clears it.
    static void setHost(QWidget *topLevel, QWidget *host);

    // The toast currently up, or none.
    static std::optional<ToastSnapshot> current();
    // The toast's widget, for looking at its geometry; null when none is up.
    static QWidget *currentWidget();
    // Removes the current toast at once (used when its window goes away).
    static void dismiss();

    // Tests only: replace the time source (null restores the real one). Not owned.
    static void setClock(ToastClock *clock);

    // The schedule: opacity `elapsedMs` after showing a toast with that visible time.
    static double opacityAt(qint64 elapsedMs, int visibleDurationMs);

    // Background of each type; the meaning is in the colour.
    static QColor background(ToastType type);
    // Text and icon colour of each type in the current look.
    static QColor foreground(ToastType type);

private:
    static void showToast(QWidget *window, ToastType type, const QString &message, int visibleDurationMs);
};

} // namespace corvane
