#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvane {

class ApiClient;

// Sends the user's feedback text to the account service's feedback endpoint as the signed-in
// user. UI thread only.
class FeedbackService : public QObject {
    Q_OBJECT
public:
    // The current access token of the signed-in account (refreshed when needed), none when nobody
    // is signed in.
    using AccessTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    static constexpr int maxLength = 5000;
    // A request that has not completed after this long fails.
    static constexpr int defaultTimeoutMs = 30000;

    // `client` is not owned. An invalid `endpoint` means the account service is off: every
    // submission fails at once.
    FeedbackService(ApiClient *client, QUrl endpoint, QObject *parent = nullptr);

    // Where the access token comes from; until one is set nobody counts as signed in.
    void setAccessTokenSource(AccessTokenSource source) { m_tokens = std::move(source); }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    bool isOn() const { return m_endpoint.isValid(); }
    // What the dialog says while the service is off.
    static QString offText();

    // Posts {"body": text, "appScreen": "main"}. Completes on a 204; otherwise throws
    // ApiException: "Not authenticated" without a token, "Feedback submission failed: <status>"
    // for any other answer, and the transport's error when nothing came back. The exception's
    // userMessage says what happened in the user's words.
    QCoro::Task<void> submit(QString text);

private:
    ApiClient *m_client;
    QUrl m_endpoint;
    AccessTokenSource m_tokens;
    int m_timeoutMs = defaultTimeoutMs;
};

} // namespace corvane
