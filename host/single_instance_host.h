#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QSocketNotifier;

namespace corvane {

// The native side of the "com.corvane/single_instance" channel: decides whether this process is
// the first instance and, in a later start, tells the first one, which then receives
// "onSecondInstance" on the channel.
//
// A Unix-domain stream socket in the user's runtime directory ("corvane.sock", readable and
// writable by the user only) carries one line per message; connections from another user are
// refused by their credentials. "Probe-connect, else listen" is serialised between starters
// with a lock file ("corvane.lock"). Plain sockets with Qt's socket notifiers, so the channel
// costs no networking library at start-up. UI thread only.
class SingleInstanceHost : public QObject {
    Q_OBJECT
public:
    explicit SingleInstanceHost(QString directory, QObject *parent = nullptr);
    ~SingleInstanceHost() override;

    // True when this process is the first instance and now serves the channel (or could not set
    // it up, which is logged: a lone instance still runs). False when another instance is
    // running: it has been told (this process should then exit).
    bool claimOrNotify();

    // Whether this process serves the channel.
    bool isListening() const { return m_listener >= 0; }

private:
    struct Peer {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray pending;
    };

    bool notifyRunningInstance();
    bool listen();
    void acceptPeers();
    void readPeer(int fd);
    void dropPeer(int fd);

    QString m_socketPath;
    QString m_lockPath;
    int m_listener = -1;
    std::unique_ptr<QSocketNotifier> m_listenNotifier;
    std::map<int, Peer> m_peers;
};

} // namespace corvane
