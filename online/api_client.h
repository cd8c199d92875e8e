#pragma once

#include "online/network_backend.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace corvane {

using net::NetworkError;

// The network module (online/network_backend.h), loaded at the first call and kept; null when it
// cannot be loaded, with the reason in `failure` (logged once, as "Network unavailable: ...").
const net::Module *networkModule(QString *failure = nullptr);

// Whether `host` (a URL's host, without brackets) is a loopback address in text: 127.0.0.0/8 in
// any form the resolver reads, ::1, or an IPv4-mapped loopback address. Names are not resolved.
bool isLoopbackAddress(const QString &host);

// An HTTP request: its address and its headers (names compare without regard to case).
class HttpRequest {
public:
    HttpRequest() = default;
    explicit HttpRequest(QUrl url) : m_url(std::move(url)) {}

    const QUrl &url() const { return m_url; }
    void setUrl(QUrl url) { m_url = std::move(url); }

    bool hasRawHeader(const QByteArray &name) const;
    QByteArray rawHeader(const QByteArray &name) const;
    // Replaces a header of the same name.
    void setRawHeader(const QByteArray &name, const QByteArray &value);
    const QList<QPair<QByteArray, QByteArray>> &rawHeaders() const { return m_headers; }
    // A transfer that makes no progress for this long is aborted (OperationCanceledError); 0 is
    // no limit.
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    int transferTimeout() const { return m_transferTimeoutMs; }

private:
    QUrl m_url;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    int m_transferTimeoutMs = 0;
};

// A request in flight or done, with the signals and reads of Qt's QNetworkReply the program
// uses. Deleting it stops the request. When the network module cannot be loaded, the reply
// finishes (at the next turn of the event loop) with UnknownNetworkError and the reason.
class HttpReply : public QObject, private net::ExchangeEvents {
    Q_OBJECT
public:
    ~HttpReply() override;

    void abort();
    bool isFinished() const;
    bool isRunning() const;
    NetworkError error() const;
    QString errorString() const;
    // The HTTP status, or invalid when no answer was received.
    QVariant statusCode() const;
    QByteArray rawHeader(const QByteArray &name) const;
    // The announced Content-Length, or invalid.
    QVariant contentLength() const;
    void setReadBufferSize(qint64 bytes);
    qint64 bytesAvailable() const;
    QByteArray read(qint64 maxBytes);
    QByteArray readAll();

signals:
    void metaDataChanged();
    void readyRead();
    void downloadProgress(qint64 received, qint64 total);
    void finished();

private:
    friend class ApiClient;
    explicit HttpReply(QObject *parent);
    void start(net::Transport *transport, const net::RequestParts &request, const QString &unavailable);

    void onMetaData() override { emit metaDataChanged(); }
    void onReadyRead() override { emit readyRead(); }
    void onDownloadProgress(qint64 received, qint64 total) override { emit downloadProgress(received, total); }
    void onFinished() override { emit finished(); }

    std::unique_ptr<net::Exchange> m_exchange;
    // Without an exchange: the module could not be loaded.
    QString m_unavailable;
    bool m_failed = false;
};

// The common HTTP client: every request leaves with the build's version ("X-App-Version") and
// platform ("X-Platform"), each added only when the request does not carry it already.
//
// Redirects are followed when they are no less safe (https never drops to http); the request's
// own headers, Range included, travel with every hop. TLS peers are always verified. UI thread
// only; replies are delivered on it and are children of the client. The network module is
// loaded at the first request, not before.
class ApiClient : public QObject {
    Q_OBJECT
public:
    static constexpr char versionHeader[] = "X-App-Version";
    static constexpr char platformHeader[] = "X-Platform";

    explicit ApiClient(QObject *parent = nullptr);
    ~ApiClient() override;

    // Adds the missing headers to `request`.
    static void stamp(HttpRequest &request);

    // Stamps the request and sends it. The caller owns the reply (delete it, or deleteLater(),
    // once done). Throws std::logic_error after close().
    HttpReply *send(HttpRequest request, const QByteArray &verb = QByteArrayLiteral("GET"),
                    const QByteArray &body = {});
    // A plain GET of the request as it is, without the build's headers. Same ownership and rules.
    HttpReply *get(const HttpRequest &request);

    // Aborts requests in flight, drops pooled connections, and refuses later sends.
    void close();
    bool isClosed() const { return m_closed; }

private:
    HttpReply *start(net::RequestParts parts);

    std::unique_ptr<net::Transport> m_transport;
    bool m_closed = false;
};

} // namespace corvane
