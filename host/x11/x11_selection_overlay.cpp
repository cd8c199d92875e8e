#include "host/x11/x11_selection_overlay.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "desktop/host_channel.h"
#include "host/overlay_button.h"
#include "host/x11/x11_selection_reader.h"
#include "host/x11/x11_selection_watcher.h"
#include "host/x11/x11_support.h"
#include "settings/system_color_scheme.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QWindow>

#include <QCoro/QCoroFuture>

namespace corvane {

namespace {
HostChannel &channel()
{
    return hostChannel(QString::fromLatin1(channels::contextOverlay));
}

QCoro::Task<void> notifyClicked()
{
    try {
        co_await channel().invokeApplication(QStringLiteral("onOverlayClicked"));
    } catch (...) {
        logLine(QStringLiteral("Context overlay click not delivered: ") + describeError(std::current_exception()));
    }
}
} // namespace

X11SelectionOverlayHost::X11SelectionOverlayHost(QObject *parent)
    : QObject(parent), m_desktopScheme(std::make_unique<SystemColorScheme>())
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &X11SelectionOverlayHost::maybeShow);
    m_expire.setSingleShot(true);
    m_expire.setInterval(visibleMs);
    connect(&m_expire, &QTimer::timeout, this, [this] {
        // Never pull the button away from under the pointer.
        if (m_button && m_button->underMouse())
            m_expire.start();
        else
            hideButton();
    });
    connect(m_desktopScheme.get(), &Observable::changed, this, &X11SelectionOverlayHost::applyTheme);
    // Once one of our own windows is in front (the enhancement the button or a shortcut
    // opened), the offer is taken up or moot: it should not linger over the dialog.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window && !(m_button && window == m_button->windowHandle()))
            hideButton();
    });
    channel().setHostHandler([this](QString method, QVariant argument) { return handle(std::move(method), std::move(argument)); });
}

X11SelectionOverlayHost::~X11SelectionOverlayHost()
{
    channel().setHostHandler({});
    delete m_button;
}

bool X11SelectionOverlayHost::isRunning() const
{
    return m_watcher && m_watcher->isRunning();
}

QCoro::Task<QVariant> X11SelectionOverlayHost::handle(QString method, QVariant argument)
{
    if (method == QLatin1String("init")) {
        const bool wanted = argument.toMap().value(QStringLiteral("enabled")).toBool();
        if (wanted)
            co_return QVariant(start());
        stop();
        co_return QVariant(false);
    }
    if (method == QLatin1String("start"))
        co_return QVariant(start());
    if (method == QLatin1String("stop")) {
        stop();
        co_return QVariant();
    }
    if (method == QLatin1String("setTheme")) {
        setTheme(argument.toMap().value(QStringLiteral("theme")).toString());
        co_return QVariant();
    }
    if (method == QLatin1String("checkPermission"))
        co_return QVariant(x11::available());
    if (method == QLatin1String("requestPermission"))
        co_return QVariant();
    if (method == QLatin1String("readFocusedText")) {
        // Our own selection is served locally; another client's is read off the UI thread.
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->ownsSelection())
            co_return QVariant(clipboard->text(QClipboard::Selection));
        X11SelectionReader::Request request;
        request.limitMs = readLimitMs;
        const X11SelectionReader::Result result = co_await X11SelectionReader::read(request);
        co_return result.outcome == X11SelectionReader::Outcome::text ? QVariant(result.text) : QVariant();
    }
    throw HostMethodNotImplemented(method);
}

bool X11SelectionOverlayHost::start()
{
    if (!x11::available())
        return false;
    if (!m_watcher) {
        m_watcher = std::make_unique<X11SelectionWatcher>();
        connect(m_watcher.get(), &X11SelectionWatcher::ownerChanged, this, &X11SelectionOverlayHost::selectionChanged);
    }
    return m_watcher->start();
}

void X11SelectionOverlayHost::stop()
{
    if (m_watcher)
        m_watcher->stop();
    ++m_check;
    m_settle.stop();
    hideButton();
}

void X11SelectionOverlayHost::setTheme(const QString &theme)
{
    if (theme != QLatin1String("light") && theme != QLatin1String("dark") && theme != QLatin1String("system"))
        throw HostChannelError(("unknown overlay theme " + theme).toStdString());
    m_theme = theme;
    applyTheme();
}

void X11SelectionOverlayHost::applyTheme()
{
    if (!m_button)
        return;
    const bool dark = m_theme == QLatin1String("dark")
        || (m_theme == QLatin1String("system") && m_desktopScheme->brightness() == ThemeBrightness::dark);
    m_button->setDark(dark);
}

void X11SelectionOverlayHost::selectionChanged(bool hasOwner)
{
    if (!hasOwner) {
        ++m_check;
        m_settle.stop();
        hideButton();
        return;
    }
    m_settle.start();
}

void X11SelectionOverlayHost::maybeShow()
{
    if (!isRunning())
        return;
    // Still dragging out the selection: look again once the button is up.
    if (x11::pointerButtonDown()) {
        m_settle.start();
        return;
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Text selected in our own windows is not offered for enhancement, nor is anything while
    // one of them is in front.
    if (QGuiApplication::focusWindow() || clipboard->ownsSelection()) {
        hideButton();
        return;
    }
    startDetached(offerIfText(QPointer<X11SelectionOverlayHost>(this), ++m_check));
}

QCoro::Task<void> X11SelectionOverlayHost::offerIfText(QPointer<X11SelectionOverlayHost> self, quint64 check)
{
    // Whether there is text to offer, asked of the selection's owner on a connection and thread
    // of its own: an owner that never answers must not freeze the palette.
    X11SelectionReader::Request request;
    request.limitMs = readLimitMs;
    request.maxBytes = offerMaxBytes;
    const X11SelectionReader::Result result = co_await X11SelectionReader::read(request);
    // A newer selection, a stop or our own window in front since the question was asked.
    if (!self || check != self->m_check || !self->isRunning())
        co_return;
    if (result.outcome != X11SelectionReader::Outcome::text || result.text.trimmed().isEmpty()
        || QGuiApplication::focusWindow()) {
        self->hideButton();
        co_return;
    }
    self->ensureButton()->showNear(QCursor::pos());
    self->m_expire.start();
}

OverlayButton *X11SelectionOverlayHost::ensureButton()
{
    if (!m_button) {
        m_button = new OverlayButton();
        connect(m_button, &OverlayButton::clicked, this, [this] {
            hideButton();
            startDetached(notifyClicked());
        });
        applyTheme();
    }
    return m_button;
}

void X11SelectionOverlayHost::hideButton()
{
    m_expire.stop();
    if (m_button)
        m_button->hide();
}

} // namespace corvane
