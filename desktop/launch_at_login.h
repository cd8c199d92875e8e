#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace corvane {

// The launch-at-login facility: a freedesktop autostart entry
// ($XDG_CONFIG_HOME/autostart/corvane.desktop). Set up once with the application name and
// executable path; nothing is written until enable().
class LaunchAtLogin {
public:
    void setup(QString appName, QString executablePath);
    // Write or remove the entry; throws std::runtime_error when the file cannot be written.
    QCoro::Task<void> enable();
    QCoro::Task<void> disable();
    bool isEnabled() const;

    QString entryPath() const;

private:
    QString m_appName;
    QString m_executablePath;
};

} // namespace corvane
