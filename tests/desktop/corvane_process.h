#pragma once

#include <QDir>
#include "test_paths.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace corvane::testing {

// The real program in a home folder of its own, on the test X server, driven from outside as a
// person's session would drive it. Terminated (killed if it will not go) when dropped.
class CorvaneProcess {
public:
    explicit CorvaneProcess(QString home) : m_home(std::move(home))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/run"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QDir().mkpath(m_home + QStringLiteral("/run"));
        QFile::setPermissions(m_home + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~CorvaneProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
        }
    }
    CorvaneProcess(const CorvaneProcess &) = delete;
    CorvaneProcess &operator=(const CorvaneProcess &) = delete;

    static void setPreference(const QString &home, const QString &key, const QVariant &value)
    {
        QSettings ini(home + QStringLiteral("/.config/corvane/corvane.ini"), QSettings::IniFormat);
        ini.setValue(key, value);
        ini.sync();
    }
    void setPreference(const QString &key, const QVariant &value) const { setPreference(m_home, key, value); }

    // An environment variable for the program (set before start).
    void setEnvironment(const QString &key, const QString &value)
    {
        QProcessEnvironment env = process.processEnvironment();
        env.insert(key, value);
        process.setProcessEnvironment(env);
    }

    void start() { process.start((corvane::test::binDir() + QStringLiteral("/corvane")), {}); }
    // Started as a returning user: landed in the tray with its shortcuts live.
    bool startReturning()
    {
        setPreference(QStringLiteral("onboarding_completed"), true);
        start();
        return waitForLine(QStringLiteral("Window hidden, app running in tray"));
    }
    bool waitForLine(const QString &text, int timeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output().contains(text) && timer.elapsed() < timeoutMs && process.state() != QProcess::NotRunning)
            process.waitForReadyRead(50);
        return output().contains(text);
    }
    // Everything the program has written so far.
    const QString &output()
    {
        m_output += QString::fromUtf8(process.readAll());
        return m_output;
    }

    QProcess process;

private:
    QString m_home;
    QString m_output;
};

} // namespace corvane::testing
