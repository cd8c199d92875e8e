#include "shell/window_facility.h"

#include "shell/startup_trace.h"
#include "shell/x11_window_hints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace corvane {

WindowFacility::WindowFacility(QObject *parent) : QObject(parent) {}

WindowFacility::~WindowFacility()
{
    delete m_window;
}

void WindowFacility::initialise()
{
    if (m_window)
        return;
    m_window = new QWidget(nullptr);
    m_window->setObjectName(QStringLiteral("CorvaneWindow"));
    m_window->setWindowTitle(QStringLiteral("Corvane"));
    m_window->installEventFilter(this);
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
    setPhysicalSize(options.physicalSize);
    if (options.centre)
        centreOnPointerScreen();
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, options.alwaysOnTop);
    if (options.backgroundColor.alpha() < 255) {
        m_window->setAttribute(Qt::WA_TranslucentBackground);
        m_window->setAttribute(Qt::WA_NoSystemBackground);
    }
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
    m_window->show();
    // Qt::Tool alone does not set the state atoms, and a re-mapped window loses them.
    x11::setSkipTaskbar(m_window);
}

void WindowFacility::hide()
{
    if (!m_window)
        return;
    m_window->hide();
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
    m_window->resize(qRound(size.width() / ratio), qRound(size.height() / ratio));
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
    const QSize size = m_window->size();
    // QRect::center() rounds down by one pixel for even widths; compute the origin directly.
    m_window->move(area.x() + (area.width() - size.width()) / 2,
                   area.y() + (area.height() - size.height()) / 2);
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

void WindowFacility::shapeCorners()
{
    if (!m_window->testAttribute(Qt::WA_TranslucentBackground) || !m_window->isVisible())
        return;
    // Without a compositor the transparent corners outside the rounded frame show black: cut
    // them out of the window's shape instead. With one, they are see-through as they are.
    if (x11::compositorRunning()) {
        if (!m_window->mask().isEmpty())
            m_window->clearMask();
        return;
    }
    const QSize size = m_window->size();
    if (size == m_maskedSize && !m_window->mask().isEmpty())
        return;
    m_maskedSize = size;
    QPainterPath frame;
    frame.addRoundedRect(QRectF(QPointF(0, 0), size), frameCornerRadius, frameCornerRadius);
    m_window->setMask(QRegion(frame.toFillPolygon().toPolygon()));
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
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            shapeCorners();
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
