#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace corvane {

// The native side of the "com.corvane/single_instance" channel: decides whether this process is
// the first instance and, in a later start, tells the first one, which then receives
// "onSecondInstance" on the channel.
//
// A local socket in the user's runtime directory carries one line per message. QLocalServer's
// listen() succeeds even while another instance serves the same name, so "probe-connect, else
// listen" is serialised between starters with a lock file. UI thread only.
class SingleInstanceHost : public QObject {
    Q_OBJECT
public:
    explicit SingleInstanceHost(QString directory, QObject *parent = nullptr);

    // True when this process is the first instance and now serves the channel. False when another
    // instance is running: it has been told (this process should then exit).
    bool claimOrNotify();

private:
    QString m_socketPath;
    QString m_lockPath;
    QLocalServer m_server;
};

} // namespace corvane
