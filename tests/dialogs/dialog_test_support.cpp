/*
 * Shared helpers for the dialog tests: a telemetry recorder that lists event names, and a manual
 * clock that runs scheduled toast actions only when a test advances it. There is also theme
 * switching, a frameless rounded host window for dialog content, and a helper that shows a window
 * and waits until it is active. A temporary prompt library waits for its tables, and screenshots
 * are saved beside the test binaries.
 */
#include "dialog_test_support.h"
#include "test_paths.h"

#include "settings/app_theme.h"
#include "support/tasks.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane::testing {

QStringList RecordingTelemetry::names() const
{
    QStringList result;
    for (const auto &event : events)
        result.append(event.first);
    return result;
}

void ManualToastClock::schedule(int delayMs, QObject *context, std::function<void()> action)
{
    // Negative delays are clamped to 0, so they fire at the current time. m_order breaks ties, so
    // actions due at the same time run in the order they were scheduled.
    m_pending.append({m_now + std::max(0, delayMs), m_order++, context, std::move(action)});
}

void ManualToastClock::advance(qint64 ms)
{
    // Each pass removes the earliest due entry and sets m_now to its due time before running it.
    // An action that schedules another within the window therefore has it run during the same
    // call. Entries with a null context are dropped without running.
    const qint64 target = m_now + ms;
    for (;;) {
        auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) {
            return a.at != b.at ? a.at < b.at : a.order < b.order;
        });
        if (next == m_pending.end() || next->at > target)
            break;
        Pending due = *next;
        m_pending.erase(next);
        m_now = due.at;
        if (due.context)
            due.action();
    }
    // The clock ends at the target even when nothing was due.
    m_now = target;
}

void applyLook(bool dark)
{
    applyToApplication(dark ? AppTheme::darkFor(AppThemeOption::dark) : AppTheme::lightFor(AppThemeOption::light));
}

HostWindow::HostWindow()
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    resize(680, 420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
}

void HostWindow::setContent(QWidget *content)
{
    // The previous content widget is deleted, so the window owns whatever it is given. Passing
    // null just clears it.
    delete m_content;
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void HostWindow::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = currentColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), c.background);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(frame, c.surface);
    painter.setPen(QPen(c.border, 1));
    painter.drawPath(frame);
}

bool showAndActivate(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
    // Returns false if the window is not exposed, or not activated, within QTest's default
    // timeout.
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    return QTest::qWaitForWindowActive(window);
}

TempLibrary::TempLibrary() : path(dir.filePath(QStringLiteral("corvane.db")))
{
    library = std::make_unique<LibraryProviders>(path);
    // The store lays out its tables on its own thread; a test that reads the file directly must
    // not get there first.
    awaitTask(library->databaseProvider().getAllFolders());
}

QString saveScreenshot(QWidget *window, const QString &name)
{
    // Screenshots go in a folder beside the test binary directory, which is created if needed. The
    // absolute file path is returned.
    const QString folder = (corvane::test::binDir() + QStringLiteral("/../dialog-screenshots"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).absoluteFilePath(name + QStringLiteral(".png"));
    window->grab().save(file);
    return file;
}

} // namespace corvane::testing
