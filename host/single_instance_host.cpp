#include "host/single_instance_host.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "desktop/host_channel.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>

namespace corvane {

namespace {
constexpr int connectTimeoutMs = 1000;
constexpr char secondInstanceMethod[] = "onSecondInstance";
// A peer that sends more than this without a line break is not one of ours.
constexpr qint64 maxLineBytes = 256;

QCoro::Task<void> forward(QString method)
{
    try {
        co_await hostChannel(QString::fromLatin1(channels::singleInstance)).invokeApplication(method);
    } catch (...) {
        logLine(QStringLiteral("Second instance handoff failed: ") + describeError(std::current_exception()));
    }
}
} // namespace

SingleInstanceHost::SingleInstanceHost(QString directory, QObject *parent)
    : QObject(parent),
      m_socketPath(directory + QStringLiteral("/corvane.sock")),
      m_lockPath(directory + QStringLiteral("/corvane.lock"))
{
    QDir().mkpath(directory);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [socket] {
                while (socket->canReadLine()) {
                    const QString method = QString::fromUtf8(socket->readLine(maxLineBytes)).trimmed();
                    if (!method.isEmpty())
                        startDetached(forward(method));
                }
                if (socket->bytesAvailable() > maxLineBytes)
                    socket->abort();
            });
        }
    });
}

bool SingleInstanceHost::claimOrNotify()
{
    QLockFile lock(m_lockPath);
    // Starters queue here; a lock left by a killed process is detected as stale by its PID.
    lock.lock();

    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(connectTimeoutMs)) {
        probe.write(QByteArray(secondInstanceMethod) + '\n');
        probe.waitForBytesWritten(connectTimeoutMs);
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: any socket file left is from a dead instance.
    QLocalServer::removeServer(m_socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_socketPath))
        logLine(QStringLiteral("Single instance channel unavailable: ") + m_server.errorString());
    return true;
}

} // namespace corvane
