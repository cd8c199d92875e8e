/*
 * Test helpers that drive the fake service over HTTP. The two configure calls post a settings
 * object as compact JSON to a control path and block in a local event loop until the reply
 * finishes or ten seconds pass. requestsFor filters the service's request log by path.
 */
#include "online_fake.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace corvane::testing {

void configureOnline(const FakeService &service, const QJsonObject &settings)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(service.url(QStringLiteral("/_online")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = manager.post(request, QJsonDocument(settings).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Whichever comes first quits the loop. The timer takes the loop as its context, so it cannot
    // fire once this function has returned.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    delete reply;
}

QJsonObject configureAuth(const FakeService &service, const QJsonObject &settings)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(service.url(QStringLiteral("/_auth")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = manager.post(request, QJsonDocument(settings).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // After a timeout the body may be cut short. Anything that does not parse as a JSON object
    // gives an empty object.
    const QJsonObject state = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return state;
}

QJsonArray requestsFor(const FakeService &service, const QString &path)
{
    QJsonArray matching;
    // Each logged entry is an object whose "path" holds the request path. The log's own order is
    // kept.
    for (const QJsonValue &request : service.requests())
        if (request.toObject().value(QStringLiteral("path")).toString() == path)
            matching.append(request);
    return matching;
}

} // namespace corvane::testing
