/*
 * Writes and removes a freedesktop autostart entry for launch at login. setup() stores the name
 * and executable path, and enable() writes them into the entry. isEnabled() only checks whether
 * the entry file exists.
 */
#include "desktop/launch_at_login.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace corvane {

namespace {
// Desktop entry values: an Exec argument with spaces or quotes must be quoted and escaped.
QString quoteExec(const QString &path)
{
    QString escaped = path;
    // Backslashes are escaped first, so the backslashes added for quotes, backticks and dollars
    // are not doubled again.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"));
    // e.g. /opt/my app/run$1 becomes "/opt/my app/run\$1".
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
} // namespace

void LaunchAtLogin::setup(QString appName, QString executablePath)
{
    m_appName = std::move(appName);
    m_executablePath = std::move(executablePath);
}

QString LaunchAtLogin::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/corvane.desktop");
}

QCoro::Task<void> LaunchAtLogin::enable()
{
    const QString path = entryPath();
    // Creates the autostart directory, which may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any old entry intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(m_appName, quoteExec(m_executablePath));
    file.write(entry.toUtf8());
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    co_return;
}

QCoro::Task<void> LaunchAtLogin::disable()
{
    // The result is ignored: removing an entry that is not there counts as disabled.
    QFile::remove(entryPath());
    co_return;
}

bool LaunchAtLogin::isEnabled() const
{
    // Existence alone decides; the file's contents are not checked.
    return QFile::exists(entryPath());
}

} // namespace corvane
