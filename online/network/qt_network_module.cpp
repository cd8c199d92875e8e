// The network module (libcorvane-network.so): HTTP exchanges and the sign-in callback's listener
// over Qt Network. The program loads it at its first request or listener; it links nothing of the
// program (online/network_backend.h says why it is apart).

#include "online/network_backend.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <type_traits>

namespace corvane::net {

namespace {

// The program reads Qt's error values through its own enumeration.
#define CORVANE_SAME_ERROR(name) \
    static_assert(int(NetworkError::name) == int(QNetworkReply::name), "QNetworkReply::" #name)
// Each check fails the build if the program's NetworkError value differs from Qt's; this lets
// QtExchange::error convert by a plain cast.
CORVANE_SAME_ERROR(NoError);
CORVANE_SAME_ERROR(ConnectionRefusedError);
CORVANE_SAME_ERROR(RemoteHostClosedError);
CORVANE_SAME_ERROR(HostNotFoundError);
CORVANE_SAME_ERROR(TimeoutError);
CORVANE_SAME_ERROR(OperationCanceledError);
CORVANE_SAME_ERROR(SslHandshakeFailedError);
CORVANE_SAME_ERROR(TemporaryNetworkFailureError);
CORVANE_SAME_ERROR(NetworkSessionFailedError);
CORVANE_SAME_ERROR(BackgroundRequestNotAllowedError);
CORVANE_SAME_ERROR(TooManyRedirectsError);
CORVANE_SAME_ERROR(InsecureRedirectError);
CORVANE_SAME_ERROR(UnknownNetworkError);
CORVANE_SAME_ERROR(ProxyConnectionRefusedError);
CORVANE_SAME_ERROR(ProxyConnectionClosedError);
CORVANE_SAME_ERROR(ProxyNotFoundError);
CORVANE_SAME_ERROR(ProxyTimeoutError);
CORVANE_SAME_ERROR(ProxyAuthenticationRequiredError);
CORVANE_SAME_ERROR(UnknownProxyError);
CORVANE_SAME_ERROR(ContentAccessDenied);
CORVANE_SAME_ERROR(ContentOperationNotPermittedError);
CORVANE_SAME_ERROR(ContentNotFoundError);
CORVANE_SAME_ERROR(AuthenticationRequiredError);
CORVANE_SAME_ERROR(ContentReSendError);
CORVANE_SAME_ERROR(ContentConflictError);
CORVANE_SAME_ERROR(ContentGoneError);
CORVANE_SAME_ERROR(UnknownContentError);
CORVANE_SAME_ERROR(ProtocolUnknownError);
CORVANE_SAME_ERROR(ProtocolInvalidOperationError);
CORVANE_SAME_ERROR(ProtocolFailure);
CORVANE_SAME_ERROR(InternalServerError);
CORVANE_SAME_ERROR(OperationNotImplementedError);
CORVANE_SAME_ERROR(ServiceUnavailableError);
CORVANE_SAME_ERROR(UnknownServerError);
#undef CORVANE_SAME_ERROR

// Wraps one QNetworkReply and forwards its four signals to the events object. Every accessor
// checks the QPointer, so once the reply is gone the exchange reports finished,
// OperationCanceledError, no status and no data.
class QtExchange : public Exchange {
public:
    QtExchange(QNetworkReply *reply, ExchangeEvents *events) : m_reply(reply)
    {
        // The connections use the reply as their context, so they end with the reply; events must
        // stay valid for as long as the reply can signal.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [events] { events->onMetaData(); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [events] { events->onReadyRead(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [events](qint64 received, qint64 total) { events->onDownloadProgress(received, total); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [events] { events->onFinished(); });
    }

    ~QtExchange() override
    {
        // Nothing is left to release when the manager has already deleted the reply.
        if (!m_reply)
            return;
        // Possibly inside one of the reply's own signals: it goes at the next turn of the loop
        // (a running one aborts then), and tells nobody anything more.
        m_reply->disconnect();
        m_reply->deleteLater();
    }

    void abort() override
    {
        if (m_reply)
            m_reply->abort();
    }
    bool isFinished() const override { return !m_reply || m_reply->isFinished(); }
    bool isRunning() const override { return m_reply && m_reply->isRunning(); }
    NetworkError error() const override
    {
        // A vanished reply reads as cancelled, with the matching text in errorString.
        return m_reply ? NetworkError(m_reply->error()) : NetworkError::OperationCanceledError;
    }
    QString errorString() const override
    {
        return m_reply ? m_reply->errorString() : QStringLiteral("Operation canceled");
    }
    QVariant statusCode() const override
    {
        // An invalid QVariant means that no HTTP status is known yet or that the reply is gone.
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    }
    QByteArray rawHeader(const QByteArray &name) const override
    {
        return m_reply ? m_reply->rawHeader(name) : QByteArray();
    }
    QVariant contentLength() const override
    {
        return m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    }
    void setReadBufferSize(qint64 bytes) override
    {
        if (m_reply)
            m_reply->setReadBufferSize(bytes);
    }
    qint64 bytesAvailable() const override { return m_reply ? m_reply->bytesAvailable() : 0; }
    QByteArray read(qint64 maxBytes) override { return m_reply ? m_reply->read(maxBytes) : QByteArray(); }
    QByteArray readAll() override { return m_reply ? m_reply->readAll() : QByteArray(); }

private:
    // The manager deletes its replies when it goes, before any exchange of it does.
    QPointer<QNetworkReply> m_reply;
};

class QtTransport : public Transport {
public:
    // Redirects are followed, except those from HTTPS to HTTP.
    QtTransport() { m_manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy); }

    std::unique_ptr<Exchange> start(const RequestParts &parts, ExchangeEvents *events) override
    {
        QNetworkRequest request(parts.url);
        for (const auto &[name, value] : parts.headers)
            request.setRawHeader(name, value);
        request.setTransferTimeout(parts.transferTimeoutMs);
        // An empty verb means a GET, and the body is not sent; any other verb, for example "POST",
        // goes through sendCustomRequest with the body.
        QNetworkReply *reply = parts.verb.isEmpty() ? m_manager.get(request)
                                                    : m_manager.sendCustomRequest(request, parts.verb, parts.body);
        // The manager owns the reply; the exchange holds it only through a QPointer.
        return std::make_unique<QtExchange>(reply, events);
    }

    void clearConnectionCache() override { m_manager.clearConnectionCache(); }

private:
    QNetworkAccessManager m_manager;
};

class QtLoopbackServer : public LoopbackServer {
public:
    QtLoopbackServer(LoopbackRequests *requests, qsizetype maxRequestBytes, int readLimitMs)
        : m_requests(requests), m_maxRequestBytes(maxRequestBytes), m_readLimitMs(readLimitMs)
    {
        // m_unanswered is the context, so this connection ends when m_unanswered is destroyed.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_unanswered, [this] { accept(); });
    }

    // Aborts sockets not yet answered before the members go.
    ~QtLoopbackServer() override { closeAll(); }

    // Port 0 lets the system choose the port; port() reads the chosen one afterwards.
    bool listen() override
    {
        // The loopback interface only: nothing on another interface can reach the callback.
        return m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    }
    quint16 port() const override { return m_server.serverPort(); }
    bool isListening() const override { return m_server.isListening(); }
    // Refuses new connections but leaves accepted sockets alone, unlike closeAll.
    void stopListening() override { m_server.close(); }

    void closeAll() override
    {
        m_server.close();
        // Requests not yet answered are dropped; answered ones are no longer children and finish
        // sending their page.
        for (QTcpSocket *socket : m_unanswered.findChildren<QTcpSocket *>())
            socket->abort();
    }

private:
    void accept()
    {
        // One newConnection signal can stand for several connections, so every pending one is
        // drained.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Once the handler's result is settled, late connections are aborted and deleted at
            // once.
            if (!m_requests->acceptsConnections()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // Parenting to m_unanswered marks the socket as unanswered and lets closeAll find it.
            socket->setParent(&m_unanswered);
            QObject::connect(socket, &QTcpSocket::readyRead, &m_unanswered, [this, socket] { handle(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // A client that never finishes its request (a browser's spare connection) is dropped.
            QTimer::singleShot(m_readLimitMs, socket, [socket] {
                // Answered sockets are spared here, because they get their own timer once
                // answered.
                if (!socket->property(answeredKey).toBool())
                    socket->abort();
            });
            // Bytes that arrived before the readyRead connection would bring no new signal, so
            // they are handled now.
            if (socket->bytesAvailable() > 0)
                handle(socket);
        }
    }

    void handle(QTcpSocket *socket)
    {
        // After the answer, later bytes are read and thrown away so they do not pile up.
        if (socket->property(answeredKey).toBool()) {
            socket->readAll();
            return;
        }
        // A partial request is kept in a dynamic property across readyRead calls, and the size
        // check applies to the running total. With 16384 bytes allowed, 16385 bytes in any number
        // of pieces abort the socket unanswered.
        const QByteArray request = socket->property(requestKey).toByteArray() + socket->readAll();
        if (request.size() > m_maxRequestBytes) {
            socket->abort();
            return;
        }
        // Only the head up to and including the blank line (headEnd + 4) is passed on; any bytes
        // after it are ignored.
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            socket->setProperty(requestKey, request);
            return;
        }
        // Set before the handler runs, so later reads and the read-limit timer treat the socket as
        // answered.
        socket->setProperty(answeredKey, true);
        const QByteArray answer = m_requests->answer(request.left(headEnd + 4));
        // An empty answer from the handler drops the connection with no page.
        if (answer.isEmpty()) {
            socket->abort();
            return;
        }
        // An answered connection finishes sending on its own, even when the listener is closed
        // at once after the callback.
        socket->setParent(nullptr);
        // The answered socket gets a fresh limit that aborts and deletes it unconditionally; a
        // normal close deletes it sooner through the disconnected connection.
        QTimer::singleShot(m_readLimitMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->write(answer);
        // disconnectFromHost closes only after the written bytes have been sent.
        socket->disconnectFromHost();
        // Called last, once the page is queued, so the handler may close the listener; the
        // unparented socket is not affected.
        m_requests->answered();
    }

    static constexpr char requestKey[] = "corvaneRequest";
    static constexpr char answeredKey[] = "corvaneAnswered";

    LoopbackRequests *m_requests;
    qsizetype m_maxRequestBytes;
    int m_readLimitMs;
    // Declared before the server, so the server (and its pending connections) goes first.
    QObject m_unanswered;
    QTcpServer m_server;
};

// The table the program reads: the interface version, then a factory for a transport and one for a
// loopback server, each returning a new object made with new.
const Module module{
    moduleInterfaceVersion,
    [] () -> Transport * { return new QtTransport(); },
    [](LoopbackRequests *requests, qsizetype maxRequestBytes, int readLimitMs) -> LoopbackServer * {
        return new QtLoopbackServer(requests, maxRequestBytes, readLimitMs);
    },
};

} // namespace

} // namespace corvane::net

// The module's one entry point (net::moduleEntry).
extern "C" const corvane::net::Module *corvane_network_module()
{
    // Points to a namespace-scope constant, so the pointer stays valid while the module is loaded.
    return &corvane::net::module;
}

// Breaks the build if the entry point's type stops matching the one the loader expects.
static_assert(std::is_same_v<decltype(corvane_network_module), corvane::net::ModuleEntry>,
              "the entry point the program looks up");
