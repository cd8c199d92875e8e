#include "host/single_instance_host.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "desktop/host_channel.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane {

namespace {
constexpr int connectTimeoutMs = 1000;
constexpr char secondInstanceMethod[] = "onSecondInstance";
// A peer that sends more than this without a line break is not one of ours.
constexpr qsizetype maxLineBytes = 256;

QCoro::Task<void> forward(QString method)
{
    try {
        co_await hostChannel(QString::fromLatin1(channels::singleInstance)).invokeApplication(method);
    } catch (...) {
        logLine(QStringLiteral("Second instance handoff failed: ") + describeError(std::current_exception()));
    }
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The socket's address; false when the path does not fit in one.
bool socketAddress(const QString &path, sockaddr_un &address)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

int streamSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
} // namespace

SingleInstanceHost::SingleInstanceHost(QString directory, QObject *parent)
    : QObject(parent),
      m_socketPath(directory + QStringLiteral("/corvane.sock")),
      m_lockPath(directory + QStringLiteral("/corvane.lock"))
{
    QDir().mkpath(directory);
}

SingleInstanceHost::~SingleInstanceHost()
{
    for (auto &[fd, peer] : m_peers) {
        peer.notifier.reset();
        ::close(fd);
    }
    m_peers.clear();
    if (m_listener >= 0) {
        m_listenNotifier.reset();
        ::close(m_listener);
        // Only the serving instance gets here with a listener: the file is ours to remove.
        QFile::remove(m_socketPath);
    }
}

bool SingleInstanceHost::claimOrNotify()
{
    QLockFile lock(m_lockPath);
    // Starters queue here; a lock left by a killed process is detected as stale by its PID.
    lock.lock();

    if (notifyRunningInstance())
        return false;
    if (!listen())
        logLine(QStringLiteral("Single instance channel unavailable: ") + m_socketPath);
    return true;
}

// Connects to a running instance and sends it the second-start line; false when nobody answers.
bool SingleInstanceHost::notifyRunningInstance()
{
    sockaddr_un address;
    if (!socketAddress(m_socketPath, address))
        return false;
    const int fd = streamSocket();
    if (fd < 0)
        return false;
    // Connecting and writing give up after the limit (a frozen instance must not freeze this one).
    const timeval limit{connectTimeoutMs / 1000, (connectTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    const QByteArray line = QByteArray(secondInstanceMethod) + '\n';
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += n;
    }
    ::close(fd);
    // Someone accepted the connection: an instance runs, whether or not it read the line.
    return true;
}

bool SingleInstanceHost::listen()
{
    sockaddr_un address;
    if (!socketAddress(m_socketPath, address)) {
        logLine(QStringLiteral("Single instance channel: the socket path is too long: ") + m_socketPath);
        return false;
    }
    // Nobody answered: any socket file left is from a dead instance.
    ::unlink(address.sun_path);
    const int fd = streamSocket();
    if (fd < 0) {
        logLine(QStringLiteral("Single instance channel: socket: ") + systemError(errno));
        return false;
    }
    // The file is the user's alone before anyone can connect (connections wait for listen()).
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0
        || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0
        || ::listen(fd, SOMAXCONN) != 0) {
        logLine(QStringLiteral("Single instance channel: ") + systemError(errno));
        ::close(fd);
        return false;
    }
    m_listener = fd;
    m_listenNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_listenNotifier.get(), &QSocketNotifier::activated, this, [this] { acceptPeers(); });
    return true;
}

void SingleInstanceHost::acceptPeers()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: no more waiting; anything else: try again at the next wake-up
        }
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        Peer &peer = m_peers[fd];
        peer.fd = fd;
        peer.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(peer.notifier.get(), &QSocketNotifier::activated, this, [this, fd] { readPeer(fd); });
    }
}

void SingleInstanceHost::readPeer(int fd)
{
    const auto found = m_peers.find(fd);
    if (found == m_peers.end())
        return;
    Peer &peer = found->second;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // The sender is done (or gone); a last line without its line break is not a message.
            dropPeer(fd);
            return;
        }
        peer.pending.append(buffer, n);
        qsizetype end;
        while ((end = peer.pending.indexOf('\n')) >= 0) {
            const QString method = QString::fromUtf8(peer.pending.left(end)).trimmed();
            peer.pending.remove(0, end + 1);
            if (end <= maxLineBytes && !method.isEmpty())
                startDetached(forward(method));
        }
        if (peer.pending.size() > maxLineBytes) {
            dropPeer(fd);
            return;
        }
    }
}

void SingleInstanceHost::dropPeer(int fd)
{
    const auto found = m_peers.find(fd);
    if (found == m_peers.end())
        return;
    // Called from the peer's own notifier: it goes once its signal has returned.
    found->second.notifier->setEnabled(false);
    found->second.notifier.release()->deleteLater();
    m_peers.erase(found);
    ::close(fd);
}

} // namespace corvane
