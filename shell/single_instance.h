#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

#include <QCoro/QCoroTask>

namespace corvane {

// The native side of the "com.corvane/single_instance" channel: decides whether this process is
// the first instance, and tells the first one when the program is started again.
//
// A local socket in the user's runtime directory carries one line per message ("onSecondInstance").
// QLocalServer::listen() succeeds even while another instance serves the same name, so
// "probe-connect, else listen" is serialised between starters with a lock file.
class SingleInstanceHost : public QObject {
    Q_OBJECT
public:
    explicit SingleInstanceHost(QString directory, QObject *parent = nullptr);

    // True when this process is the first instance and now serves the channel. False when another
    // instance is running: it has been told (this process should then exit).
    bool claimOrNotify();

signals:
    // A method call arriving on the channel from a later start.
    void methodCalled(const QString &method);

private:
    QString m_socketPath;
    QString m_lockPath;
    QLocalServer m_server;
};

// The application side of the channel: runs the second-instance callback.
class SingleInstanceService : public QObject {
    Q_OBJECT
public:
    SingleInstanceService(std::function<QCoro::Task<void>()> onSecondInstance, QObject *parent = nullptr);

    // Installs the handler on the host side of the channel.
    void install(SingleInstanceHost *host);
    QCoro::Task<void> handle(QString method);

private:
    std::function<QCoro::Task<void>()> m_onSecondInstance;
};

} // namespace corvane
