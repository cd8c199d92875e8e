/*
 * Posts the user's feedback text as JSON to the configured endpoint with the signed-in user's
 * bearer token. Every outcome other than a 204 becomes an ApiException that carries a technical
 * message and a user-facing one. The constructor only stores the client and the endpoint. submit
 * checks isOn, asks the token source, builds and sends the request, awaits the reply's finished
 * signal, and then classifies the result by HTTP status or by transport error.
 */
#include "online/feedback_service.h"

#include "core/app_exception.h"
#include "core/build_info.h"
#include "online/api_client.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace corvane {

FeedbackService::FeedbackService(ApiClient *client, QUrl endpoint, QObject *parent)
    : QObject(parent), m_client(client), m_endpoint(std::move(endpoint))
{
}

QString FeedbackService::offText()
{
    return QStringLiteral("Sending feedback is off: no account service address is configured.");
}

QCoro::Task<void> FeedbackService::submit(QString text)
{
    if (!isOn())
        throw ApiException(QStringLiteral("Feedback service is off"), offText());
    // A missing token source, a source that yields none, and an empty token all count as signed
    // out, and the request is never sent.
    std::optional<QString> token;
    if (m_tokens)
        token = co_await m_tokens();
    if (!token || token->isEmpty())
        throw ApiException(QStringLiteral("Not authenticated"),
                           QStringLiteral("You're signed out. Sign in under Settings → Account to send feedback."));

    // ordered_json keeps insertion order, so the body always serialises with "body" first and then
    // "appScreen".
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["body"] = text.toStdString();
    body["appScreen"] = "main";
    HttpRequest request(m_endpoint);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    request.setRawHeader(ApiClient::versionHeader, QByteArray(build::version));
    request.setRawHeader(ApiClient::platformHeader, QByteArray(build::platform));
    // The timeout applies per request and comes from m_timeoutMs, which is 30000 ms unless
    // setTimeoutMs changed it.
    request.setTransferTimeout(m_timeoutMs);
    QPointer<HttpReply> reply = m_client->send(request, "POST", QByteArray::fromStdString(body.dump()));
    // A reply that has already finished would not emit finished again, so the wait is skipped; the
    // QPointer lets the next check see a reply deleted during the wait.
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &HttpReply::finished);
    if (!reply)
        throw ApiException(QStringLiteral("Feedback could not be sent: the request was dropped"),
                           QStringLiteral("The feedback service could not be reached."));
    // deleteLater rather than delete, because the reply is still read below; it goes at the next
    // turn of the event loop.
    reply->deleteLater();
    const QVariant status = reply->statusCode();
    // No HTTP status means no answer arrived at all; a cancelled operation counts as timed out
    // along with TimeoutError.
    if (!status.isValid()) {
        const bool timedOut = reply->error() == NetworkError::OperationCanceledError
            || reply->error() == NetworkError::TimeoutError;
        throw ApiException(QStringLiteral("Feedback could not be sent: ") + reply->errorString(),
                           timedOut ? QStringLiteral("The feedback service did not answer in time.")
                                    : QStringLiteral("The feedback service could not be reached."));
    }
    const int code = status.toInt();
    // Only 204 counts as success; any other status, 200 included, throws with the code attached,
    // and 401 gets its own sign-in message. For example, a 500 gives "Feedback submission failed:
    // 500" and "The feedback service answered with an error (500).".
    if (code == 204)
        co_return;
    const QString userMessage = code == 401 ? QStringLiteral("Your session has ended. Sign in again under Settings → Account.")
                                            : QStringLiteral("The feedback service answered with an error (%1).").arg(code);
    throw ApiException(QStringLiteral("Feedback submission failed: %1").arg(code), userMessage, code);
}

} // namespace corvane
