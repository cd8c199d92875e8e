#include "online/loopback_listener.h"

#include "online/auth_pages.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace corvane {

namespace {
const char requestKey[] = "corvaneRequest";

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Error";
    }
}

const QByteArray htmlType = "text/html; charset=utf-8";
const QByteArray textType = "text/plain; charset=utf-8";
} // namespace

LoopbackListener::LoopbackListener(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    m_limit.setSingleShot(true);
    m_limit.setTimerType(Qt::PreciseTimer);
    connect(&m_limit, &QTimer::timeout, this, [this] { finish({Outcome::timedOut, {}}); });
}

LoopbackListener::~LoopbackListener()
{
    close();
}

bool LoopbackListener::listen(QString state)
{
    m_state = std::move(state);
    // The loopback interface only: nothing on another interface can reach the callback.
    return m_server->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 LoopbackListener::port() const
{
    return m_server->serverPort();
}

QString LoopbackListener::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1/callback").arg(port());
}

bool LoopbackListener::isListening() const
{
    return m_server->isListening();
}

void LoopbackListener::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_result.isDone()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its request (a browser's spare connection) is dropped.
        QTimer::singleShot(requestReadLimitMs, socket, [socket] {
            if (!socket->property("answered").toBool())
                socket->abort();
        });
        if (socket->bytesAvailable() > 0)
            handle(socket);
    }
}

void LoopbackListener::handle(QTcpSocket *socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    const QByteArray request = socket->property(requestKey).toByteArray() + socket->readAll();
    if (request.size() > maxRequestBytes) {
        socket->abort();
        return;
    }
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        socket->setProperty(requestKey, request);
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QUrl target = requestLine.size() == 3 ? QUrl::fromEncoded(requestLine[1], QUrl::StrictMode) : QUrl();
    if (!target.isValid() || target.path() != QLatin1String("/callback")) {
        respond(socket, 404, textType, "Not found");
        return;
    }
    if (requestLine[0] != "GET") {
        respond(socket, 405, textType, "Method not allowed");
        return;
    }
    const QUrlQuery query(target);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    if (m_state.isEmpty() || state != m_state) {
        respond(socket, 400, htmlType, auth::errorPage(QStringLiteral("Security validation failed. Please try again.")));
        finish({Outcome::noCode, {}});
        return;
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (!code.isEmpty()) {
        respond(socket, 200, htmlType, auth::successPage());
        finish({Outcome::code, code});
        return;
    }
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    respond(socket, 400, htmlType,
            auth::errorPage(error.isEmpty() ? QStringLiteral("No authorisation code received.") : error));
    finish({Outcome::noCode, {}});
}

void LoopbackListener::respond(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The page loads nothing and runs nothing; the address bar's code goes nowhere else.
    head += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n";
    head += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    // An answered connection finishes sending on its own, even when the listener is closed at
    // once after the callback.
    socket->setParent(nullptr);
    QTimer::singleShot(requestReadLimitMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->write(head + body);
    socket->disconnectFromHost();
}

void LoopbackListener::finish(Result result)
{
    m_limit.stop();
    if (!m_result.complete(std::move(result)))
        return;
    // One-shot: nothing more is accepted once the wait is over.
    m_server->close();
}

QCoro::Task<LoopbackListener::Result> LoopbackListener::waitForCallback(int timeoutMs)
{
    const OneShot<Result> result = m_result;
    if (!result.isDone())
        m_limit.start(timeoutMs);
    co_return co_await result.wait();
}

void LoopbackListener::close()
{
    finish({Outcome::closed, {}});
    m_server->close();
    // Requests not yet answered are dropped; answered ones are no longer children and finish
    // sending their page.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->abort();
}

} // namespace corvane
