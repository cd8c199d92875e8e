/*
 * Provides the program's HTTP layer. networkModule loads the network module once and checks its
 * interface version. ApiClient makes a transport from that module on the first request and hands
 * each request to a new HttpReply. The reply forwards every query and read to its exchange or,
 * without a transport, behaves as a reply that fails at the next event-loop turn. Replies are
 * children of the client, which aborts them on close and deletes them before its transport on
 * destruction.
 */
#include "online/api_client.h"

#include "core/build_info.h"
#include "core/log.h"
#include "core/module_loader.h"

#include <QTimer>

#include <algorithm>
#include <stdexcept>

#include <arpa/inet.h>

namespace corvane {

const net::Module *networkModule(QString *failure)
{
    struct Found {
        const net::Module *module = nullptr;
        QString failure;
    };
    // Computed once; a load failure is cached and logged once, and later calls return the same
    // null module and reason.
    static const Found found = [] {
        Found result;
        const LoadedModule loaded = loadModule(net::moduleFile, net::moduleEntry);
        if (loaded.entry) {
            const net::Module *module = reinterpret_cast<net::ModuleEntry *>(loaded.entry)();
            // A null table, or one built for another interface version, is refused instead of
            // used.
            if (module && module->interfaceVersion == net::moduleInterfaceVersion)
                result.module = module;
            else
                result.failure = QLatin1String(net::moduleFile) + QStringLiteral(" is from another build");
        } else {
            result.failure = loaded.failure;
        }
        if (!result.module)
            logLine(QStringLiteral("Network unavailable: ") + result.failure);
        return result;
    }();
    if (failure)
        *failure = found.failure;
    return found.module;
}

bool isLoopbackAddress(const QString &host)
{
    // The text must survive a round trip through Latin-1 unchanged, so a host with characters
    // outside Latin-1 is refused.
    const QByteArray text = host.toLatin1();
    // The resolver's reading ignores whatever follows white space; such a host is no address.
    if (text.isEmpty() || QString::fromLatin1(text) != host
        || std::any_of(text.begin(), text.end(), [](char c) { return c <= ' ' || c == 127; }))
        return false;
    in_addr v4{};
    // inet_aton also reads shorthand forms, so 127.1 and 2130706433 both give 0x7F000001, whose
    // top byte 127 marks loopback.
    if (::inet_aton(text.constData(), &v4) != 0)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool HttpRequest::hasRawHeader(const QByteArray &name) const
{
    for (const auto &header : m_headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray HttpRequest::rawHeader(const QByteArray &name) const
{
    // Returns the first match; an absent header gives an empty array, the same as a header with an
    // empty value.
    for (const auto &header : m_headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return {};
}

void HttpRequest::setRawHeader(const QByteArray &name, const QByteArray &value)
{
    // Every header of that name is removed first, so at most one remains, and the new one goes to
    // the end of the list.
    m_headers.removeIf([&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    m_headers.append({name, value});
}

HttpReply::HttpReply(QObject *parent) : QObject(parent) {}

HttpReply::~HttpReply() = default;

void HttpReply::start(net::Transport *transport, const net::RequestParts &request, const QString &unavailable)
{
    if (transport) {
        // The reply itself receives the exchange's events, and its overrides re-emit them as
        // signals.
        m_exchange = transport->start(request, this);
        return;
    }
    // Failed the way a request that cannot leave fails: at the next turn, not during the send.
    m_unavailable = QStringLiteral("Network support is unavailable: ") + unavailable;
    // The reply is the timer's context, so a reply deleted before the next turn never runs this;
    // the m_failed check keeps an earlier abort() from causing a second finished.
    QTimer::singleShot(0, this, [this] {
        if (m_failed)
            return;
        m_failed = true;
        emit finished();
    });
}

void HttpReply::abort()
{
    if (m_exchange) {
        // Without an exchange, aborting ends the reply at once and emits finished synchronously;
        // the pending deferred failure then does nothing.
        m_exchange->abort();
    } else if (!m_failed) {
        m_failed = true;
        emit finished();
    }
}

bool HttpReply::isFinished() const
{
    return m_exchange ? m_exchange->isFinished() : m_failed;
}

bool HttpReply::isRunning() const
{
    // A reply without an exchange counts as running until its deferred failure or an abort.
    return m_exchange ? m_exchange->isRunning() : !m_failed;
}

NetworkError HttpReply::error() const
{
    if (m_exchange)
        return m_exchange->error();
    // Until the deferred failure fires, a reply without an exchange still reports NoError.
    return m_failed ? NetworkError::UnknownNetworkError : NetworkError::NoError;
}

QString HttpReply::errorString() const
{
    return m_exchange ? m_exchange->errorString() : m_unavailable;
}

QVariant HttpReply::statusCode() const
{
    return m_exchange ? m_exchange->statusCode() : QVariant();
}

QByteArray HttpReply::rawHeader(const QByteArray &name) const
{
    return m_exchange ? m_exchange->rawHeader(name) : QByteArray();
}

QVariant HttpReply::contentLength() const
{
    return m_exchange ? m_exchange->contentLength() : QVariant();
}

void HttpReply::setReadBufferSize(qint64 bytes)
{
    if (m_exchange)
        m_exchange->setReadBufferSize(bytes);
}

qint64 HttpReply::bytesAvailable() const
{
    return m_exchange ? m_exchange->bytesAvailable() : 0;
}

QByteArray HttpReply::read(qint64 maxBytes)
{
    return m_exchange ? m_exchange->read(maxBytes) : QByteArray();
}

QByteArray HttpReply::readAll()
{
    return m_exchange ? m_exchange->readAll() : QByteArray();
}

ApiClient::ApiClient(QObject *parent) : QObject(parent) {}

// m_transport, a member, is destroyed before the QObject base deletes its children, so the replies
// must be deleted here to keep that order.
ApiClient::~ApiClient()
{
    // The replies go before the transport whose exchanges they hold.
    qDeleteAll(findChildren<HttpReply *>(Qt::FindDirectChildrenOnly));
}

void ApiClient::stamp(HttpRequest &request)
{
    // A header the caller has already set is kept, so its value wins over the build's.
    if (!request.hasRawHeader(versionHeader))
        request.setRawHeader(versionHeader, QByteArray(build::version));
    if (!request.hasRawHeader(platformHeader))
        request.setRawHeader(platformHeader, QByteArray(build::platform));
}

HttpReply *ApiClient::send(HttpRequest request, const QByteArray &verb, const QByteArray &body)
{
    if (m_closed)
        throw std::logic_error("ApiClient is closed");
    stamp(request);
    // An empty verb is sent as GET.
    return start({request.url(), verb.isEmpty() ? QByteArrayLiteral("GET") : verb, request.rawHeaders(), body,
                  request.transferTimeout()});
}

HttpReply *ApiClient::get(const HttpRequest &request)
{
    if (m_closed)
        throw std::logic_error("ApiClient is closed");
    // Unlike send(), no headers are stamped, and neither a verb nor a body is passed.
    return start({request.url(), {}, request.rawHeaders(), {}, request.transferTimeout()});
}

HttpReply *ApiClient::start(net::RequestParts parts)
{
    QString unavailable;
    // The transport is made on the first request. If the module cannot be loaded, it stays null,
    // and each later request asks networkModule() again, which returns the cached reason for the
    // failed reply.
    if (!m_transport) {
        if (const net::Module *module = networkModule(&unavailable))
            m_transport.reset(module->createTransport());
    }
    auto *reply = new HttpReply(this);
    reply->start(m_transport.get(), parts, unavailable);
    return reply;
}

void ApiClient::close()
{
    // Set before the aborts, so a handler that answers a synchronous finished by sending again
    // gets the logic_error.
    m_closed = true;
    for (HttpReply *reply : findChildren<HttpReply *>(Qt::FindDirectChildrenOnly))
        reply->abort();
    // Only the pooled connections are dropped; the transport itself is kept.
    if (m_transport)
        m_transport->clearConnectionCache();
}

} // namespace corvane
