#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvane {

// The common HTTP client: every request leaves with the build's version ("X-App-Version") and
// platform ("X-Platform"), each added only when the request does not carry it already.
//
// Redirects are followed when they are no less safe (https never drops to http); the request's
// own headers, Range included, travel with every hop. TLS peers are always verified. UI thread
// only; replies are delivered on it.
class ApiClient : public QObject {
    Q_OBJECT
public:
    static constexpr char versionHeader[] = "X-App-Version";
    static constexpr char platformHeader[] = "X-Platform";

    explicit ApiClient(QObject *parent = nullptr);
    ~ApiClient() override;

    // Adds the missing headers to `request`.
    static void stamp(QNetworkRequest &request);

    // Stamps the request and sends it. The caller owns the reply (delete it, or deleteLater(),
    // once done). Throws std::logic_error after close().
    QNetworkReply *send(QNetworkRequest request, const QByteArray &verb = QByteArrayLiteral("GET"),
                        const QByteArray &body = {});

    // Aborts requests in flight, drops pooled connections, and refuses later sends.
    void close();
    bool isClosed() const { return m_closed; }

private:
    QNetworkAccessManager *m_manager;
    bool m_closed = false;
};

} // namespace corvane
