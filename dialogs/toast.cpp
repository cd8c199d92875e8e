/*
 * Shows one toast at a time over a window. showToast removes the current toast, picks the host (a
 * widget registered with setHost, else the top-level window), creates a ToastWidget child and
 * schedules its deletion after the visible duration. Opacity is never stored. Each paint computes
 * it from the elapsed time with opacityAt, and the widget's frame timer runs only during fades.
 * All time reads and scheduling go through clock(), which is the installed ToastClock or else a
 * steady one. current() reports the live toast as a snapshot.
 */
#include "dialogs/toast.h"

#include "dialogs/controls/icons.h"
#include "settings/app_theme.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace corvane {

namespace {
constexpr int kRadius = 10;
constexpr int kPaddingH = 16;
constexpr int kPaddingV = 10;
constexpr int kIconSize = 16;
constexpr int kIconGap = 10;
constexpr int kSideMargin = 20;
constexpr int kFrameIntervalMs = 16;
constexpr QRgb kSuccess = 0xFF34C759;
constexpr QRgb kError = 0xFFFF453A;
constexpr QRgb kWarning = 0xFFFFCC00;
constexpr QRgb kInfo = 0xFF007AFF;
constexpr char kHostProperty[] = "corvaneToastHost";

class SteadyClock : public ToastClock {
public:
    SteadyClock() { m_timer.start(); }
    qint64 nowMs() const override { return m_timer.elapsed(); }
    // Negative delays are clamped to zero before scheduling.
    void schedule(int delayMs, QObject *context, std::function<void()> action) override
    {
        // The removal time is a contract; a coarse timer may fire up to 5 % early.
        QTimer::singleShot(std::max(0, delayMs), Qt::PreciseTimer, context, std::move(action));
    }

private:
    QElapsedTimer m_timer;
};

// This is a function-local static, so the installed clock starts null and clock() falls back to
// the steady one.
ToastClock *&installedClock()
{
    static ToastClock *clock = nullptr;
    return clock;
}

ToastClock &clock()
{
    static SteadyClock steady;
    ToastClock *installed = installedClock();
    return installed ? *installed : steady;
}

Icon iconFor(ToastType type)
{
    switch (type) {
    case ToastType::success: return Icon::success;
    case ToastType::error: return Icon::error;
    case ToastType::warning: return Icon::warning;
    case ToastType::info: return Icon::info;
    }
    // Reached only for values outside the four enumerators.
    return Icon::info;
}

// Draws itself with the opacity the schedule gives for the clock's time; a frame timer runs
// only while the opacity is changing. Ignores the mouse and never takes focus.
class ToastWidget : public QWidget {
public:
    ToastWidget(QWidget *window, ToastType type, QString message, int visibleMs)
        : QWidget(window), m_type(type), m_message(std::move(message)), m_visibleMs(visibleMs),
          m_shownAt(clock().nowMs())
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("toast"));
        QFont font = this->font();
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
        setFont(font);
        m_frames.setInterval(kFrameIntervalMs);
        QObject::connect(&m_frames, &QTimer::timeout, this, [this] { tick(); });
        // Watching the host lets the toast re-place itself on resizes and stay above children
        // added later.
        window->installEventFilter(this);
        place();
        raise();
        QWidget::show();
        m_frames.start();
    }

    ToastType type() const { return m_type; }
    const QString &message() const { return m_message; }
    int visibleMs() const { return m_visibleMs; }
    qint64 elapsed() const { return clock().nowMs() - m_shownAt; }
    double opacity() const { return Toast::opacityAt(elapsed(), m_visibleMs); }

    // Keeps painting while the opacity moves; wakes again for the fade-out.
    void tick()
    {
        update();
        const qint64 t = elapsed();
        // The clamp keeps the fade-out start at zero or above when the visible duration is shorter
        // than kFadeOutLeadMs.
        const qint64 fadeOutStart = std::max(0, m_visibleMs - Toast::kFadeOutLeadMs);
        // Between the end of the fade-in and the start of the fade-out the opacity is constant.
        // Frames stop, and one wake-up is scheduled for the fade-out start.
        if (t >= Toast::kFadeMs && t < fadeOutStart) {
            m_frames.stop();
            // `this` is the context, so the wake-up never runs after the toast is deleted.
            clock().schedule(int(fadeOutStart - t), this, [this] {
                if (!m_frames.isActive())
                    m_frames.start();
                update();
            });
        } else if (t >= fadeOutStart + Toast::kFadeMs) {
            m_frames.stop();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
                place();
            else if (event->type() == QEvent::ChildAdded)
                QTimer::singleShot(0, this, [this] { raise(); });
        }
        // Returning false lets every event go on to the host.
        return false;
    }

    void changeEvent(QEvent *event) override
    {
        // Colours come from the theme, so a palette change needs a repaint.
        if (event->type() == QEvent::PaletteChange)
            update();
        QWidget::changeEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity());
        // The half-pixel inset keeps the antialiased edge inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, kRadius, kRadius);
        painter.fillPath(path, Toast::background(m_type));
        const QColor fg = Toast::foreground(m_type);
        const QRect inner = rect().adjusted(kPaddingH, kPaddingV, -kPaddingH, -kPaddingV);
        // The icon is centred on the first text line, so it stays beside the first line of a
        // wrapped message.
        const QRect iconRect(inner.left(), inner.top() + (lineHeight() - kIconSize) / 2, kIconSize, kIconSize);
        paintIcon(painter, iconRect, iconFor(m_type), fg);
        painter.setPen(fg);
        const QRect textRect = inner.adjusted(kIconSize + kIconGap, 0, 0, 0);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_message);
    }

private:
    int lineHeight() const { return QFontMetrics(font()).height(); }

    void place()
    {
        QWidget *window = parentWidget();
        // This is the widest the text may be. For a 400 px window it is 400 - 40 - 32 - 16 - 10 =
        // 302, with a floor of 80.
        const int maxText = std::max(80, window->width() - 2 * kSideMargin - 2 * kPaddingH - kIconSize - kIconGap);
        const QFontMetrics metrics(font());
        // The 10000 px height lets the wrapped text grow as tall as it needs.
        QRect text = metrics.boundingRect(QRect(0, 0, maxText, 10000), Qt::TextWordWrap, m_message);
        // The box shrinks to the text; text 120 px wide gives a toast 178 px wide.
        const int width = text.width() + 2 * kPaddingH + kIconSize + kIconGap;
        const int height = std::max(text.height(), lineHeight()) + 2 * kPaddingV;
        const int x = (window->width() - width) / 2;
        const int y = window->height() - Toast::kBottomGapPx - height;
        setGeometry(x, y, width, height);
    }

    ToastType m_type;
    QString m_message;
    int m_visibleMs;
    qint64 m_shownAt;
    QTimer m_frames;
};

QPointer<ToastWidget> &slot()
{
    // The QPointer also turns null if the toast is deleted along with its host.
    static QPointer<ToastWidget> current;
    return current;
}
} // namespace

void Toast::show(QWidget *window, const QString &message)
{
    showToast(window, ToastType::success, message, kDefaultVisibleMs);
}

void Toast::showError(QWidget *window, const QString &message)
{
    showToast(window, ToastType::error, message, kDefaultVisibleMs);
}

void Toast::showWarning(QWidget *window, const QString &message)
{
    showToast(window, ToastType::warning, message, kDefaultVisibleMs);
}

void Toast::showInfo(QWidget *window, const QString &message, int visibleDurationMs)
{
    showToast(window, ToastType::info, message, visibleDurationMs);
}

void Toast::showToast(QWidget *window, ToastType type, const QString &message, int visibleDurationMs)
{
    // A null window shows nothing and leaves the current toast in place.
    if (!window)
        return;
    dismiss();
    QWidget *topLevel = window->window();
    QWidget *host = topLevel;
    // A registered host replaces the top-level window only when the stored property is a QWidget.
    if (auto *registered = qobject_cast<QWidget *>(topLevel->property(kHostProperty).value<QObject *>()))
        host = registered;
    auto *toast = new ToastWidget(host, type, message, visibleDurationMs);
    slot() = toast;
    QPointer<ToastWidget> guard(toast);
    // Removal happens at exactly the visible duration, where opacityAt reaches zero. The guard and
    // slot check delete the toast only while it is still the current one.
    clock().schedule(visibleDurationMs, toast, [guard] {
        if (guard && slot() == guard) {
            slot().clear();
            delete guard.data();
        }
    });
}

std::optional<ToastSnapshot> Toast::current()
{
    ToastWidget *toast = slot();
    if (!toast)
        return std::nullopt;
    return ToastSnapshot{
        .type = toast->type(),
        .message = toast->message(),
        .visibleDurationMs = toast->visibleMs(),
        .elapsedMs = toast->elapsed(),
        .opacity = toast->opacity(),
        .visible = toast->isVisible(),
    };
}

void Toast::setHost(QWidget *topLevel, QWidget *host)
{
    // Storing a null host makes showToast fall back to the top-level window.
    if (topLevel)
        topLevel->setProperty(kHostProperty, QVariant::fromValue<QObject *>(host));
}

QWidget *Toast::currentWidget()
{
    return slot();
}

void Toast::dismiss()
{
    if (ToastWidget *toast = slot()) {
        // The slot is cleared before deleting, so current() never sees a dying toast.
        slot().clear();
        delete toast;
    }
}

void Toast::setClock(ToastClock *clock)
{
    // Passing null brings back the steady clock.
    installedClock() = clock;
}

double Toast::opacityAt(qint64 elapsedMs, int visibleDurationMs)
{
    // Before showing and from the visible duration on, the toast is fully transparent.
    if (elapsedMs < 0 || elapsedMs >= visibleDurationMs)
        return 0.0;
    const double fadeIn = std::min(1.0, double(elapsedMs) / kFadeMs);
    const qint64 fadeOutStart = std::max(0, visibleDurationMs - kFadeOutLeadMs);
    const double fadeOut =
        elapsedMs < fadeOutStart ? 1.0 : std::max(0.0, 1.0 - double(elapsedMs - fadeOutStart) / kFadeMs);
    // The lower of the two ramps wins. At half of kFadeMs the fade-in gives 0.5. If the fade-out
    // starts at zero because the duration is short, the fade-out ramp can cap the fade-in.
    return std::min(fadeIn, fadeOut);
}

QColor Toast::background(ToastType type)
{
    switch (type) {
    case ToastType::success: return QColor::fromRgba(kSuccess);
    case ToastType::error: return QColor::fromRgba(kError);
    case ToastType::warning: return QColor::fromRgba(kWarning);
    case ToastType::info: return QColor::fromRgba(kInfo);
    }
    return QColor::fromRgba(kInfo);
}

QColor Toast::foreground(ToastType type)
{
    // Warnings use black at alpha qRound(221.85) = 222; every other type uses the theme's primary
    // text colour.
    if (type == ToastType::warning)
        return QColor(0, 0, 0, qRound(255 * 0.87));
    return currentColors().textPrimary;
}

} // namespace corvane
