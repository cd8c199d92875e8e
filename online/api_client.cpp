#include "online/api_client.h"

#include "core/build_info.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <stdexcept>

namespace corvane {

ApiClient::ApiClient(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

ApiClient::~ApiClient() = default;

void ApiClient::stamp(QNetworkRequest &request)
{
    if (!request.hasRawHeader(versionHeader))
        request.setRawHeader(versionHeader, QByteArray(build::version));
    if (!request.hasRawHeader(platformHeader))
        request.setRawHeader(platformHeader, QByteArray(build::platform));
}

QNetworkReply *ApiClient::send(QNetworkRequest request, const QByteArray &verb, const QByteArray &body)
{
    if (m_closed)
        throw std::logic_error("ApiClient is closed");
    stamp(request);
    return m_manager->sendCustomRequest(request, verb, body);
}

void ApiClient::close()
{
    m_closed = true;
    for (QNetworkReply *reply : m_manager->findChildren<QNetworkReply *>())
        reply->abort();
    m_manager->clearConnectionCache();
}

} // namespace corvane
