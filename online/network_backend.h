#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace corvane::net {

// Qt Network, with Kerberos, libproxy and the resolver libraries it brings, lives in a module of
// its own (libcorvane-network.so) that the program loads at its first HTTP request or sign-in
// listener, so none of it costs anything at start-up. These are the module's interfaces: plain
// virtual classes over Qt Core types, so neither side links the other's symbols. The module
// stays loaded for the rest of the process.

// A reply's failure, with the values of QNetworkReply::NetworkError (the module passes them on
// as they are), so callers read them the way Qt documents them.
enum class NetworkError : int {
    NoError = 0,
    ConnectionRefusedError = 1,
    RemoteHostClosedError = 2,
    HostNotFoundError = 3,
    TimeoutError = 4,
    OperationCanceledError = 5,
    SslHandshakeFailedError = 6,
    TemporaryNetworkFailureError = 7,
    NetworkSessionFailedError = 8,
    BackgroundRequestNotAllowedError = 9,
    TooManyRedirectsError = 10,
    InsecureRedirectError = 11,
    UnknownNetworkError = 99,
    ProxyConnectionRefusedError = 101,
    ProxyConnectionClosedError = 102,
    ProxyNotFoundError = 103,
    ProxyTimeoutError = 104,
    ProxyAuthenticationRequiredError = 105,
    UnknownProxyError = 199,
    ContentAccessDenied = 201,
    ContentOperationNotPermittedError = 202,
    ContentNotFoundError = 203,
    AuthenticationRequiredError = 204,
    ContentReSendError = 205,
    ContentConflictError = 206,
    ContentGoneError = 207,
    UnknownContentError = 299,
    ProtocolUnknownError = 301,
    ProtocolInvalidOperationError = 302,
    ProtocolFailure = 399,
    InternalServerError = 401,
    OperationNotImplementedError = 402,
    ServiceUnavailableError = 403,
    UnknownServerError = 499,
};

// Redirects are followed when they are no less safe (https never drops to http); every hop
// carries the request's headers. An empty verb is a plain GET without a body.
struct RequestParts {
    QUrl url;
    QByteArray verb;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A transfer with no progress for this long is aborted (OperationCanceledError); 0 is none.
    int transferTimeoutMs = 0;
};

// What a running exchange tells its owner, on the UI thread, in the order of QNetworkReply's
// signals: the answer's head (metaDataChanged), then the body as it arrives (readyRead,
// downloadProgress), then the end, once (finished).
class ExchangeEvents {
public:
    virtual ~ExchangeEvents() = default;
    virtual void onMetaData() = 0;
    virtual void onReadyRead() = 0;
    virtual void onDownloadProgress(qint64 received, qint64 total) = 0;
    virtual void onFinished() = 0;
};

// One request in flight or done. Deleting it stops it without a further event.
class Exchange {
public:
    virtual ~Exchange() = default;
    virtual void abort() = 0;
    virtual bool isFinished() const = 0;
    virtual bool isRunning() const = 0;
    virtual NetworkError error() const = 0;
    virtual QString errorString() const = 0;
    // The HTTP status, or invalid before one was received (or when none will be).
    virtual QVariant statusCode() const = 0;
    virtual QByteArray rawHeader(const QByteArray &name) const = 0;
    // The parsed Content-Length, invalid when the answer announced none.
    virtual QVariant contentLength() const = 0;
    // Bounds what the exchange keeps unread; 0 is no bound.
    virtual void setReadBufferSize(qint64 bytes) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 maxBytes) = 0;
    virtual QByteArray readAll() = 0;
};

// A connection pool: an exchange never outlives the transport that started it.
class Transport {
public:
    virtual ~Transport() = default;
    // `events` must outlive the returned exchange.
    virtual std::unique_ptr<Exchange> start(const RequestParts &request, ExchangeEvents *events) = 0;
    virtual void clearConnectionCache() = 0;
};

// The sign-in callback's listener: 127.0.0.1 on a port the system picks. The module reads each
// connection's request up to its head and hands the head over; the owner answers with the bytes
// to send (after which the connection closes once they are sent, even if the listener is closed
// meanwhile) or drops the connection.
class LoopbackRequests {
public:
    virtual ~LoopbackRequests() = default;
    // Whether a new connection is still wanted; one that is not is dropped at once.
    virtual bool acceptsConnections() const = 0;
    // The request's head up to and with its blank line; the answer to send, or empty to drop it.
    virtual QByteArray answer(const QByteArray &head) = 0;
    // After a non-empty answer has been handed to its connection, which from then on finishes
    // sending on its own whatever the owner does next.
    virtual void answered() = 0;
};

class LoopbackServer {
public:
    virtual ~LoopbackServer() = default;
    virtual bool listen() = 0;
    virtual quint16 port() const = 0;
    virtual bool isListening() const = 0;
    // Stops accepting connections; those not yet answered stay until closeAll().
    virtual void stopListening() = 0;
    // Stops listening and drops every connection not yet answered.
    virtual void closeAll() = 0;
};

// The module's one entry point: a table of factories, checked against `interfaceVersion` so a
// module left over from another build is refused instead of called wrongly.
struct Module {
    int interfaceVersion;
    Transport *(*createTransport)();
    // `requests` must outlive the server; a head larger than `maxRequestBytes` drops the
    // connection, and so does a head not complete after `readLimitMs`.
    LoopbackServer *(*createLoopbackServer)(LoopbackRequests *requests, qsizetype maxRequestBytes, int readLimitMs);
};

inline constexpr int moduleInterfaceVersion = 1;
using ModuleEntry = const Module *();
inline constexpr char moduleFile[] = "libcorvane-network.so";
inline constexpr char moduleEntry[] = "corvane_network_module";

} // namespace corvane::net
