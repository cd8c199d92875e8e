/*
 * Builds the sign-in callback listener on the network module's loopback server. listen creates the
 * server on first use. answer inspects each request head and picks the page. answered turns the
 * pending result into the end of the wait, and finish settles the one-shot result, stops the timer
 * and stops listening. The result is decided in answer but delivered only from answered, after the
 * page has been written. waitForCallback arms the timeout only while the result is still open, and
 * close ends any wait as closed and aborts unanswered connections.
 */
#include "online/loopback_listener.h"

#include "online/api_client.h"
#include "online/auth_pages.h"

#include <QUrl>
#include <QUrlQuery>

namespace corvane {

namespace {
// Reason phrases for the statuses this file sends; any other status reads "Error".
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

// The whole answer: a status line, the headers and the page; the connection closes after it.
QByteArray response(int status, const QByteArray &contentType, const QByteArray &body)
{
    // For example, status 404 gives the line "HTTP/1.1 404 Not Found", and Content-Length is the
    // body's size in bytes.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The page loads nothing and runs nothing; the address bar's code goes nowhere else.
    head += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n";
    head += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    return head + body;
}
} // namespace

LoopbackListener::LoopbackListener(QObject *parent) : QObject(parent)
{
    m_limit.setSingleShot(true);
    m_limit.setTimerType(Qt::PreciseTimer);
    connect(&m_limit, &QTimer::timeout, this, [this] { finish({Outcome::timedOut, {}}); });
}

LoopbackListener::~LoopbackListener()
{
    close();
}

// The state is replaced on every call, even when the server already exists; without the module,
// m_server stays empty and listen returns false.
bool LoopbackListener::listen(QString state)
{
    m_state = std::move(state);
    if (!m_server) {
        const net::Module *module = networkModule();
        if (!module)
            return false;
        // The listener passes itself as the request handler, and the server is kept across later
        // listen calls.
        m_server.reset(module->createLoopbackServer(this, maxRequestBytes, requestReadLimitMs));
    }
    return m_server->listen();
}

quint16 LoopbackListener::port() const
{
    return m_server ? m_server->port() : 0;
}

QString LoopbackListener::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1/callback").arg(port());
}

bool LoopbackListener::isListening() const
{
    return m_server && m_server->isListening();
}

bool LoopbackListener::acceptsConnections() const
{
    // New connections are refused as soon as the result is settled, even before stopListening
    // takes effect.
    return !m_result.isDone();
}

QByteArray LoopbackListener::answer(const QByteArray &request)
{
    // Only the first line of the head is parsed. It must split into exactly three parts, or the
    // target is invalid and the answer is 404. The path is checked before the method, so a POST to
    // another path gets 404, not 405.
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QUrl target = requestLine.size() == 3 ? QUrl::fromEncoded(requestLine[1], QUrl::StrictMode) : QUrl();
    if (!target.isValid() || target.path() != QLatin1String("/callback"))
        return response(404, textType, "Not found");
    if (requestLine[0] != "GET")
        return response(405, textType, "Method not allowed");
    const QUrlQuery query(target);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // An empty expected state never matches, so a listener holding an empty state rejects every
    // callback, even one whose state parameter is also empty.
    if (m_state.isEmpty() || state != m_state) {
        m_answered = Result{Outcome::noCode, {}};
        return response(400, htmlType, auth::errorPage(QStringLiteral("Security validation failed. Please try again.")));
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // A code wins over any error value; an error value without a code is shown on the error page
    // as received, once decoded.
    if (!code.isEmpty()) {
        m_answered = Result{Outcome::code, code};
        return response(200, htmlType, auth::successPage());
    }
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    m_answered = Result{Outcome::noCode, {}};
    return response(400, htmlType,
                    auth::errorPage(error.isEmpty() ? QStringLiteral("No authorisation code received.") : error));
}

void LoopbackListener::finish(Result result)
{
    // The timer stops on every call. complete returns false when the result was already settled,
    // so only the first ending stops the server.
    m_limit.stop();
    if (!m_result.complete(std::move(result)))
        return;
    // One-shot: nothing more is accepted once the wait is over.
    if (m_server)
        m_server->stopListening();
}

void LoopbackListener::answered()
{
    // The wait ends only once the page is on its way: whoever waits may close the listener.
    if (std::optional<Result> result = std::exchange(m_answered, std::nullopt))
        finish(std::move(*result));
}

QCoro::Task<LoopbackListener::Result> LoopbackListener::waitForCallback(int timeoutMs)
{
    // The local copy is what is awaited, so the wait reads no member of this object after it
    // suspends.
    const OneShot<Result> result = m_result;
    if (!result.isDone())
        m_limit.start(timeoutMs);
    co_return co_await result.wait();
}

void LoopbackListener::close()
{
    // When the result is already settled, finish only stops the timer; close also runs from the
    // destructor.
    finish({Outcome::closed, {}});
    // Requests not yet answered are dropped; answered ones finish sending their page.
    if (m_server)
        m_server->closeAll();
}

} // namespace corvane
