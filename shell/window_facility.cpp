#include "shell/window_facility.h"

#include "shell/startup_trace.h"
#include "shell/x11_window_hints.h"

#include "settings/app_theme.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace corvane {

namespace {
// The top-level window: paints the frame's shadow into its see-through margins while a
// compositor blends them; the root application fills its contents rectangle (the frame).
class FrameWindow : public QWidget {
public:
    FrameWindow() : QWidget(nullptr) {}

    void setShadowed(bool shadowed)
    {
        if (shadowed == m_shadowed)
            return;
        m_shadowed = shadowed;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_shadowed || contentsMargins().isNull())
            return;
        QPainter painter(this);
        m_shadow.paint(painter, QRectF(contentsRect()), currentColors().shadow, devicePixelRatioF());
    }

private:
    FrameShadow m_shadow;
    bool m_shadowed = false;
};

QPainterPath roundedFrame(const QRectF &frame, qreal ratio)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(frame.topLeft() * ratio, frame.size() * ratio), WindowFacility::frameCornerRadius * ratio,
                        WindowFacility::frameCornerRadius * ratio);
    return path;
}
} // namespace

// A show within this long after a hide (the next prompt soon after a paste) finds the window's
// image still there; making a new one costs a show 8-17 ms of page faults on a virtual machine.
constexpr int kImageKeptWhileHiddenMs = 60 * 1000;

WindowFacility::WindowFacility(QObject *parent) : QObject(parent)
{
    m_imageRelease.setSingleShot(true);
    m_imageRelease.setInterval(kImageKeptWhileHiddenMs);
    connect(&m_imageRelease, &QTimer::timeout, this, &WindowFacility::releaseHiddenImage);
}

WindowFacility::~WindowFacility()
{
    delete m_window;
}

void WindowFacility::initialise()
{
    if (m_window)
        return;
    m_window = new FrameWindow;
    m_window->setObjectName(QStringLiteral("CorvaneWindow"));
    m_window->setWindowTitle(QStringLiteral("Corvane"));
    m_window->installEventFilter(this);
    m_composited = x11::compositorRunning();
    x11::watchCompositor(this, [this] { followCompositor(); });
}

void WindowFacility::waitUntilReadyToShow(const WindowOptions &options, const std::function<void()> &ready)
{
    initialise();
    Qt::WindowFlags flags = m_window->windowFlags();
    if (options.hiddenTitleBar)
        flags |= Qt::FramelessWindowHint;
    if (!options.windowButtonsVisible)
        flags &= ~(Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // Tool windows stay off the taskbar on most desktops and never take part in alt-tab.
    if (options.skipTaskbar)
        flags |= Qt::Tool;
    m_window->setWindowFlags(flags);
    m_window->setWindowState(m_window->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    if (options.backgroundColor.alpha() < 255) {
        m_window->setAttribute(Qt::WA_TranslucentBackground);
        m_window->setAttribute(Qt::WA_NoSystemBackground);
        // Room for the shadow and the glow; before the size, which is the frame's.
        m_window->setContentsMargins(frameMargins);
        static_cast<FrameWindow *>(m_window.data())->setShadowed(m_composited);
    }
    setPhysicalSize(options.physicalSize);
    if (options.centre)
        centreOnPointerScreen();
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, options.alwaysOnTop);
    if (options.skipTaskbar) {
        m_window->winId(); // the native window must exist before its state atoms can be set
        x11::setSkipTaskbar(m_window);
    }
    // Ready at once: the show goes out to the window manager now, so its round trip (map,
    // reparent, expose) overlaps the rest of start-up instead of following it. Nothing is drawn
    // before the event loop runs, by which time the root application is in place.
    ready();
}

void WindowFacility::setPreventClose(bool prevent)
{
    m_preventClose = prevent;
}

void WindowFacility::show()
{
    if (!m_window)
        return;
    m_imageRelease.stop();
    m_window->show();
    // Qt::Tool alone does not set the state atoms, and a re-mapped window loses them.
    x11::setSkipTaskbar(m_window);
}

void WindowFacility::hide()
{
    if (!m_window)
        return;
    m_window->hide();
    m_imageRelease.start();
}

void WindowFacility::releaseHiddenImage()
{
    m_imageRelease.stop();
    if (!m_window || m_window->isVisible())
        return;
    // Qt keeps a hidden window's backing store for as long as the program sits in the tray. A
    // store of one pixel takes its place; the next show repaints the whole window anyway, and
    // Qt gives the store the window's size again before it paints (a store of another size than
    // its window is always repainted whole).
    if (QBackingStore *store = m_window->backingStore(); store && store->size() != QSize(1, 1))
        store->resize(QSize(1, 1));
}

void WindowFacility::setImageKeptWhileHiddenMs(int ms)
{
    m_imageRelease.setInterval(ms);
}

void WindowFacility::setOpacity(qreal opacity)
{
    if (m_window)
        m_window->setWindowOpacity(opacity);
}

void WindowFacility::setPhysicalSize(QSize size)
{
    if (!m_window || !size.isValid())
        return;
    // Qt sizes are logical; the shell computes physical sizes (logical x pixel ratio).
    const qreal ratio = devicePixelRatio();
    const QMargins margins = m_window->contentsMargins();
    m_window->resize(qRound(size.width() / ratio) + margins.left() + margins.right(),
                     qRound(size.height() / ratio) + margins.top() + margins.bottom());
}

void WindowFacility::centreOnPointerScreen()
{
    if (!m_window)
        return;
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins margins = m_window->contentsMargins();
    const QSize frame = m_window->size().shrunkBy(margins);
    // QRect::center() rounds down by one pixel for even widths; compute the origin directly.
    m_window->move(area.x() + (area.width() - frame.width()) / 2 - margins.left(),
                   area.y() + (area.height() - frame.height()) / 2 - margins.top());
}

QRect WindowFacility::frameRect() const
{
    if (!m_window)
        return {};
    return m_window->geometry().marginsRemoved(m_window->contentsMargins());
}

void WindowFacility::setAlwaysOnTop(bool onTop)
{
    if (!m_window)
        return;
    Qt::WindowFlags flags = m_window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (flags == m_window->windowFlags())
        return;
    // QWidget::setWindowFlags would re-create a shown window hidden; the native window takes
    // the flag in place (on X11 through _NET_WM_STATE_ABOVE), and the widget keeps it for its
    // next show.
    m_window->overrideWindowFlags(flags);
    if (QWindow *handle = m_window->windowHandle())
        handle->setFlags(flags);
}

bool WindowFacility::isAlwaysOnTop() const
{
    return m_window && m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void WindowFacility::focus()
{
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

bool WindowFacility::isActive() const
{
    return m_window && m_window->isVisible() && m_window->isActiveWindow();
}

void WindowFacility::whenFirstFrameDrawn(QObject *context, std::function<void()> callback)
{
    if (m_firstFrameDrawn) {
        QTimer::singleShot(0, context, std::move(callback));
        return;
    }
    connect(this, &WindowFacility::firstFrameDrawn, context, std::move(callback), Qt::SingleShotConnection);
}

void WindowFacility::destroy()
{
    m_preventClose = false;
    delete m_window;
    QCoreApplication::quit();
}

qreal WindowFacility::devicePixelRatio() const
{
    if (m_window && m_window->windowHandle())
        return m_window->windowHandle()->devicePixelRatio();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 1.0;
}

void WindowFacility::shapeWindow()
{
    if (!m_window->testAttribute(Qt::WA_TranslucentBackground) || !m_window->isVisible())
        return;
    const QSize size = m_window->size();
    if (size == m_shapedSize && m_composited == m_shapedComposited)
        return;
    m_shapedSize = size;
    m_shapedComposited = m_composited;
    const QRectF frame = QRectF(m_window->contentsRect());
    // Only the frame takes the pointer: a click on the shadow or the glow reaches what lies below.
    x11::setInputShape(m_window, inputShape());
    // Without a compositor the see-through margins and corners would show black: the window is
    // cut to the frame instead (and shows no shadow). With one they are see-through as they are.
    if (m_composited)
        m_window->clearMask();
    else
        m_window->setMask(QRegion(roundedFrame(frame, 1.0).toFillPolygon().toPolygon()));
}

QRegion WindowFacility::inputShape() const
{
    return QRegion(roundedFrame(QRectF(m_window->contentsRect()), devicePixelRatio()).toFillPolygon().toPolygon());
}

void WindowFacility::followCompositor()
{
    const bool composited = x11::compositorRunning();
    if (composited == m_composited || !m_window)
        return;
    m_composited = composited;
    static_cast<FrameWindow *>(m_window.data())->setShadowed(composited && m_window->testAttribute(Qt::WA_TranslucentBackground));
    shapeWindow();
    m_window->update();
    emit compositingChanged(composited);
}

bool WindowFacility::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Close && m_preventClose) {
            event->ignore();
            hide();
            return true;
        }
        if (event->type() == QEvent::Show && !m_firstFrameSeen)
            traceStartup("window shown");
        // A new native window has no shape yet.
        if (event->type() == QEvent::WinIdChange)
            m_shapedSize = QSize();
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            shapeWindow();
        // The window manager takes over a window's input shape only once it manages the window
        // (openbox copies it to its own frame): set before the map, it is set again once mapped.
        if (event->type() == QEvent::Show)
            m_inputShapeAfterMap = true;
        if (event->type() == QEvent::Paint && m_inputShapeAfterMap) {
            m_inputShapeAfterMap = false;
            QTimer::singleShot(0, this, [this] {
                if (m_window && m_window->isVisible())
                    x11::setInputShape(m_window, inputShape());
            });
        }
        if (event->type() == QEvent::Paint && !m_firstFrameSeen) {
            m_firstFrameSeen = true;
            traceStartup("first paint");
            // Runs after this paint has been flushed to the screen.
            QTimer::singleShot(0, this, [this] {
                m_firstFrameDrawn = true;
                emit firstFrameDrawn();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
