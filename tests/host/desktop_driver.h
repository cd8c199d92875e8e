/*
 * Test helpers that drive a real X desktop by starting helper programs with QProcess and calling
 * xdotool. runTool and xdotool run a program to completion and return its trimmed standard output,
 * and activeWindow turns xdotool's printed id into a number. TargetApp, GrabbingClient and
 * SelectionHog each start one helper binary from the test bin directory and read its first output
 * to learn whether it is ready and, for two of them, which window it uses. TargetApp's getters
 * read files the editor writes into a temporary directory the object owns; activate polls
 * activeWindow until the wanted window is in front or five seconds pass.
 */
#pragma once

// Driving a real X desktop from a test as a person would: the target application, xdotool, and
// a helper client that holds a key combination.

#include <QElapsedTimer>
#include "test_paths.h"
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace corvane::testing {

// Waits at most timeoutMs for the program to exit, then returns whatever standard output arrived,
// decoded as UTF-8 and trimmed; a program that cannot start or prints nothing yields an empty
// string, and standard error is not read.
inline QString runTool(const QString &program, const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline QString xdotool(const QStringList &args)
{
    return runTool(QStringLiteral("xdotool"), args);
}

// toULongLong yields 0 when xdotool's output is empty or not a decimal number.
inline qulonglong activeWindow()
{
    return xdotool({QStringLiteral("getactivewindow")}).toULongLong();
}

// The tests' own editor (tests/desktop/target_app.cpp): takes focus, shows typed text, records
// pastes.
class TargetApp {
public:
    // The temporary directory is the editor's first argument, so its files land where read()
    // looks; optional initial text follows as --text. A first line such as "ready 4194311\n" gives
    // mid(6) = "4194311\n", trimmed to 4194311; any other output leaves the window id at 0, which
    // tests check through window().
    explicit TargetApp(const QString &text = {})
    {
        QStringList args{m_dir.path()};
        if (!text.isEmpty())
            args << QStringLiteral("--text") << text;
        m_process.start((corvane::test::binDir() + QStringLiteral("/corvane-test-target")), args);
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        // Output may arrive in pieces, so reading repeats in 100 ms steps until a newline arrives,
        // 15 seconds pass, or the editor process has exited.
        while (!out.contains('\n') && timer.elapsed() < 15000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        if (out.startsWith("ready "))
            m_window = out.mid(6).trimmed().toULongLong();
    }
    ~TargetApp() { close(); }

    qulonglong window() const { return m_window; }
    // windowactivate --sync goes through the window manager; the loop then polls every 20 ms with
    // QTest::qWait, so this process keeps handling events, for up to five seconds, and the result
    // is whether the window is active at the end.
    bool activate() const
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_window)});
        QElapsedTimer timer;
        timer.start();
        while (activeWindow() != m_window && timer.elapsed() < 5000)
            QTest::qWait(20);
        return activeWindow() == m_window;
    }
    QString content() const { return read(QStringLiteral("content.txt")); }
    // One line per key press the editor received.
    QStringList keys() const { return read(QStringLiteral("keys.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // Each paste ends with the character 0x1e, so splitting leaves an empty last element that
    // removeLast drops: "a\x1eb\x1e" gives {"a", "b"}. A missing or empty file gives {""}, which
    // becomes an empty list.
    QStringList pastes() const
    {
        QStringList all = read(QStringLiteral("pastes.txt")).split(QChar(0x1e));
        all.removeLast();
        return all;
    }
    // Returns early once the process has stopped, so the destructor's call after an explicit close
    // does nothing.
    void close()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    // A file the editor has not written yet reads as an empty string.
    QString read(const QString &name) const
    {
        QFile file(m_dir.path() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Declared before m_process so it exists when the constructor hands its path to the editor.
    QTemporaryDir m_dir;
    QProcess m_process;
    qulonglong m_window = 0;
};

// Another X client holding a key combination until it is destroyed.
class GrabbingClient {
public:
    // The helper's arguments are a key name followed by modifier names; grabbed() is true only if
    // its first output within ten seconds contains "grabbed".
    explicit GrabbingClient(const QStringList &keyAndModifiers)
    {
        m_process.start((corvane::test::binDir() + QStringLiteral("/corvane-grab-helper")), keyAndModifiers);
        m_process.waitForReadyRead(10000);
        m_grabbed = m_process.readAllStandardOutput().contains("grabbed");
    }
    // Closing the helper's standard input tells it to let go of the grab and exit; it is killed if
    // it has not exited within three seconds.
    ~GrabbingClient()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    bool grabbed() const { return m_grabbed; }

private:
    QProcess m_process;
    bool m_grabbed = false;
};

// A client that owns PRIMARY from a window of its own and never answers a request for it.
class SelectionHog {
public:
    // A first output of "owned <id>" sets the window id; anything else, or no output within ten
    // seconds, leaves it at 0.
    SelectionHog()
    {
        m_process.start((corvane::test::binDir() + QStringLiteral("/corvane-selection-hog")), {});
        m_process.waitForReadyRead(10000);
        const QByteArray out = m_process.readAllStandardOutput();
        if (out.startsWith("owned "))
            m_window = out.mid(6).trimmed().toULongLong();
    }
    ~SelectionHog()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    qulonglong window() const { return m_window; }
    bool activate() const
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_window)});
        QElapsedTimer timer;
        timer.start();
        while (activeWindow() != m_window && timer.elapsed() < 5000)
            QTest::qWait(20);
        return activeWindow() == m_window;
    }

private:
    QProcess m_process;
    qulonglong m_window = 0;
};

} // namespace corvane::testing
