// The window's rounded frame on a real desktop (X server, openbox), with and without a
// compositor: the frame, not the window with its see-through margins, is centred; the margins never
// take a click; with a compositor they carry the drop shadow and the enhancement glow, without one
// the window is cut to the frame, so no black shows around it and the glow moves inside the frame.
// Screenshots go to the build folder (window-frame/) for a person to look at.

#include "core/telemetry.h"
#include "palette/command_palette_state.h"
#include "settings/app_theme.h"
#include "shell/app_container.h"
#include "shell/corvane_app.h"
#include "shell/window_facility.h"
#include "shell/x11_window_hints.h"
#include "test_paths.h"

#include <QDir>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <sys/prctl.h>

#include <csignal>

using namespace corvane;

namespace {
class NullSink : public TelemetrySink {
public:
    void track(const QString &, const QVariantMap &) override {}
};

// What lies behind the window: a plain grey window almost as large as the screen, that records the clicks it gets.
class Desktop : public QWidget {
public:
    static constexpr QRgb kGrey = 0xFFB4B4B4;
    Desktop() : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(kGrey));
        setPalette(p);
        setAutoFillBackground(true);
        // Not the whole screen: the window manager would take that for a full-screen window and
        // raise it above everything.
        setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(100, 100, -100, -100));
    }
    QList<QPoint> clicks;

protected:
    void mousePressEvent(QMouseEvent *event) override { clicks.append(event->globalPosition().toPoint()); }
};

// xcompmgr for the length of one test; it ends with this process even if the test crashes, so
// no later test on the shared display finds it running.
class Compositor {
public:
    bool start()
    {
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral("xcompmgr"), {QStringLiteral("-n")});
        if (!m_process.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([] { return x11::compositorRunning(); }, 20000);
    }
    ~Compositor()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        (void)QTest::qWaitFor([] { return !x11::compositorRunning(); }, 10000);
    }

private:
    QProcess m_process;
};

QImage screenshot(const QString &name)
{
    const QString dir = corvane::test::binDir() + QStringLiteral("/../window-frame");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    import.waitForFinished(30000);
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

int gray(const QImage &image, QPoint at)
{
    return qGray(image.pixel(at));
}

int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

void click(QPoint at)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                              QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    xdotool.waitForFinished(10000);
}
} // namespace

class TestWindowFrame : public QObject {
    Q_OBJECT
private:
    NullSink m_sink;
    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<Compositor> m_compositor;
    std::unique_ptr<AppContainer> m_container;
    std::unique_ptr<WindowFacility> m_facility;
    CorvaneApp *m_app = nullptr;

    // The desktop, the compositor if asked for, then the window as the shell builds it: the
    // palette's frame in the light look, centred on the screen.
    void bringUp(bool composited)
    {
        m_desktop = std::make_unique<Desktop>();
        m_desktop->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_desktop.get()));
        if (composited) {
            m_compositor = std::make_unique<Compositor>();
            QVERIFY2(m_compositor->start(), "xcompmgr did not start");
        }
        m_container = std::make_unique<AppContainer>(nullptr, nullptr, &m_sink);
        m_facility = std::make_unique<WindowFacility>();
        m_facility->initialise();
        QCOMPARE(m_facility->isComposited(), composited);
        m_app = new CorvaneApp(*m_container, m_facility->window());
        m_app->applyLook(AppTheme::lightFor(AppThemeOption::light));
        m_app->setWindowComposited(m_facility->isComposited());
        WindowOptions options;
        options.physicalSize = QSize(680, 420);
        m_facility->waitUntilReadyToShow(options, [this] { m_facility->show(); });
        QVERIFY(QTest::qWaitForWindowExposed(m_facility->window()));
        QTest::qWait(500); // the window manager's placement and the compositor's first paint
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server");
    }

    void cleanup()
    {
        m_facility.reset();
        m_container.reset();
        m_compositor.reset();
        m_desktop.reset();
    }

    void frameSitsCentredWithItsSurroundings_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("without compositor") << false;
        QTest::newRow("with compositor") << true;
    }
    void frameSitsCentredWithItsSurroundings()
    {
        QFETCH(bool, composited);
        bringUp(composited);
        if (QTest::currentTestFailed())
            return;
        const QString tag = composited ? QStringLiteral("composited") : QStringLiteral("plain");

        // The frame is centred on the screen (x + (w - W) / 2); the window holds it with the
        // margins around it, as the X server sees it.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = m_facility->frameRect();
        QCOMPARE(frame, QRect(area.x() + (area.width() - 680) / 2, area.y() + (area.height() - 420) / 2, 680, 420));
        QTRY_COMPARE_WITH_TIMEOUT(m_facility->window()->geometry(), frame.marginsAdded(WindowFacility::frameMargins), 5000);

        const QImage shot = screenshot(QStringLiteral("palette-") + tag);
        const QRgb surface = colors(m_app->look()).surface.rgb();
        const QPoint blank = frame.topLeft() + QPoint(100, 200);
        QVERIFY2(distance(shot.pixel(blank), surface) <= 6, "the frame's surface is not where the frame should be");
        const QPoint belowBottom(frame.center().x(), frame.bottom() + 4);
        const QPoint leftMargin(frame.left() - 20, frame.center().y());
        const QRect window = m_facility->window()->geometry();
        const QPoint windowCorner = window.topLeft() + QPoint(2, 2);
        const QPoint frameCorner = frame.topLeft() + QPoint(1, 1);
        if (composited) {
            // The shadow falls below the frame, darker than the desktop, and fades out before
            // the window's edge: no black, no cut.
            QVERIFY2(gray(shot, belowBottom) < qGray(Desktop::kGrey) - 4, qPrintable(QString::number(gray(shot, belowBottom))));
            QVERIFY2(qAbs(gray(shot, QPoint(frame.center().x(), window.bottom() - 1)) - qGray(Desktop::kGrey)) <= 2,
                     "the shadow is cut at the window's edge");
            QVERIFY(gray(shot, leftMargin) <= qGray(Desktop::kGrey));
        } else {
            // Cut to the frame: the desktop all around it, at the rounded corner too.
            for (const QPoint at : {belowBottom, leftMargin, windowCorner, frameCorner})
                QVERIFY2(distance(shot.pixel(at), Desktop::kGrey) <= 3,
                         qPrintable(QStringLiteral("at %1,%2: %3").arg(at.x()).arg(at.y()).arg(shot.pixel(at), 0, 16)));
        }

        // A click on the margin goes to the window below; one on the frame stays in the frame.
        click(leftMargin);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->clicks, QList<QPoint>{leftMargin}, 5000);
        click(belowBottom);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->clicks.size(), 2, 5000);
        click(frame.center());
        QTest::qWait(300);
        QCOMPARE(m_desktop->clicks.size(), 2);
    }

    // The glow while an enhancement shows: around the frame in the margins with a compositor,
    // just inside the frame's edge without one (the window is cut to the frame there).
    void glowShowsWhole_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("without compositor") << false;
        QTest::newRow("with compositor") << true;
    }
    void glowShowsWhole()
    {
        QFETCH(bool, composited);
        bringUp(composited);
        if (QTest::currentTestFailed())
            return;
        const QString tag = composited ? QStringLiteral("composited") : QStringLiteral("plain");
        const QRect frame = m_facility->frameRect();
        // Points beyond the left, top and right edges: at the crisp ring, within the soft
        // layers' reach (12), beyond it. And just within the frame.
        const auto beyond = [&](int d) {
            return QList<QPoint>{QPoint(frame.left() - d, frame.center().y()), QPoint(frame.center().x() - 100, frame.top() - d),
                                 QPoint(frame.right() + d, frame.center().y())};
        };
        const QList<QPoint> inside{QPoint(frame.left() + 2, frame.center().y()), QPoint(frame.center().x(), frame.top() + 2),
                                   QPoint(frame.left() + 12, frame.center().y())};
        const QImage before = screenshot(QStringLiteral("glow-off-") + tag);

        CommandPaletteScreenState *state = m_app->commandPaletteState();
        QVERIFY(state);
        state->showEnhancementModal(QStringLiteral("Make this clearer"));
        QVERIFY(state->enhancementShowing());
        QTest::qWait(800); // past the 200 ms fade-in on a loaded machine
        const QImage during = screenshot(QStringLiteral("glow-on-") + tag);

        const auto changed = [&](QPoint at) { return distance(before.pixel(at), during.pixel(at)); };
        const auto where = [&](QPoint at) {
            return QStringLiteral("at %1,%2: changed by %3").arg(at.x()).arg(at.y()).arg(changed(at));
        };
        if (composited) {
            for (const QPoint at : beyond(1))
                QVERIFY2(changed(at) >= 12, qPrintable(where(at)));
            // The faint outer layers, whatever colour the turning sweep gives them just then.
            int outer = 0;
            for (const QPoint at : beyond(10))
                outer = qMax(outer, changed(at));
            QVERIFY2(outer >= 4, qPrintable(QString::number(outer)));
            for (const QPoint at : beyond(16))
                QVERIFY2(changed(at) <= 1, qPrintable(where(at)));
        } else {
            for (const QPoint at : beyond(1) + beyond(10))
                QVERIFY2(distance(during.pixel(at), Desktop::kGrey) <= 3, "drawn beyond the window's shape");
            for (const QPoint at : inside)
                QVERIFY2(changed(at) >= 12, qPrintable(where(at)));
        }
    }

    // A compositor that starts or stops while the window is up: the window follows, no restart.
    void followsACompositorComingAndGoing()
    {
        bringUp(false);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy changes(m_facility.get(), &WindowFacility::compositingChanged);
        const QRect frame = m_facility->frameRect();
        const QPoint belowBottom(frame.center().x(), frame.bottom() + 4);

        m_compositor = std::make_unique<Compositor>();
        QVERIFY(m_compositor->start());
        QTRY_VERIFY_WITH_TIMEOUT(m_facility->isComposited(), 10000);
        QCOMPARE(changes.size(), 1);
        QTest::qWait(500);
        QVERIFY(gray(screenshot(QStringLiteral("compositor-started")), belowBottom) < qGray(Desktop::kGrey) - 4);

        m_compositor.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!m_facility->isComposited(), 10000);
        QCOMPARE(changes.size(), 2);
        QTest::qWait(500);
        QCOMPARE(distance(screenshot(QStringLiteral("compositor-stopped")).pixel(belowBottom), Desktop::kGrey), 0);
    }
};

QTEST_MAIN(TestWindowFrame)
#include "test_window_frame.moc"
