#pragma once

#include "online/network_backend.h"
#include "online/one_shot.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace corvane {

// The one-shot HTTP listener that receives the sign-in callback from the browser. It listens on
// 127.0.0.1 only, on a port the system picks, and answers each request in turn:
//   - a path other than /callback: 404 "Not found", and it keeps waiting;
//   - /callback with another state: 400 and the error page; the wait ends without a code;
//   - /callback with the state and a code: 200 and the success page; the wait ends with it;
//   - /callback with the state and no code: 400 and the error page for the "error" value.
// Once the wait has ended it stops listening, so a second callback finds nobody. UI thread only.
// The sockets are the network module's (loaded at the first listen()); without the module,
// listen() fails.
class LoopbackListener : public QObject, private net::LoopbackRequests {
    Q_OBJECT
public:
    enum class Outcome { code, noCode, timedOut, closed };
    struct Result {
        Outcome outcome = Outcome::closed;
        QString code;
    };

    // A request larger than this is dropped unanswered.
    static constexpr qsizetype maxRequestBytes = 16 * 1024;
    // A client that has not sent its whole request by then is dropped.
    static constexpr int requestReadLimitMs = 10000;

    explicit LoopbackListener(QObject *parent = nullptr);
    ~LoopbackListener() override;

    // Starts listening for the callback that carries `state`. False when no port could be had.
    bool listen(QString state);
    quint16 port() const;
    // "http://127.0.0.1:<port>/callback"
    QString redirectUri() const;
    bool isListening() const;

    // Waits for the end: the callback, `timeoutMs` without one, or close(). The wait does not
    // need this object to outlive it.
    QCoro::Task<Result> waitForCallback(int timeoutMs);
    // Stops listening and drops every connection not yet answered; a wait ends as closed.
    void close();

private:
    // net::LoopbackRequests
    bool acceptsConnections() const override;
    QByteArray answer(const QByteArray &head) override;
    void answered() override;

    void finish(Result result);

    std::unique_ptr<net::LoopbackServer> m_server;
    // The end a callback just answered brings, once its page is on its way.
    std::optional<Result> m_answered;
    QString m_state;
    OneShot<Result> m_result;
    QTimer m_limit;
};

} // namespace corvane
