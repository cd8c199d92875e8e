/*
 * Works out where the model catalogue is read from and where model files are downloaded from, and
 * loads the catalogue text. Each source is taken from an environment variable, with a built-in
 * default. downloadBase checks its variable through parseDownloadBase, and the result feeds
 * downloadUrlFor. loadCatalog either fetches an http(s) address through the given client or opens
 * a file or resource path. It caps the text at maxCatalogBytes before handing it to
 * ModelCatalog::fromJsonText.
 */
#include "models/model_sources.h"

#include "core/log.h"
#include "inference/latch.h"
#include "online/api_client.h"

#include <QFile>

#include <memory>
#include <stdexcept>

namespace corvane::model_sources {

namespace {
// A catalogue is a few kilobytes; anything far larger is not one.
constexpr qint64 maxCatalogBytes = 4 << 20;

bool isLoopbackHost(const QString &host)
{
    // Only the exact name localhost is accepted as a name; any other host must be a loopback
    // address written as text, since names are not resolved.
    if (host == QLatin1String("localhost"))
        return true;
    return isLoopbackAddress(host);
}
} // namespace

QString catalogAddress()
{
    const QString overridden = qEnvironmentVariable(catalogUrlVariable);
    // An empty variable counts as unset, so the built-in resource path is used.
    return overridden.isEmpty() ? QString::fromLatin1(builtInCatalog) : overridden;
}

std::optional<QUrl> parseDownloadBase(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A text without a host, such as a bare path or a scheme alone, is refused before its scheme
    // is looked at.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() == QLatin1String("https"))
        return url;
    if (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()))
        return url;
    return std::nullopt;
}

std::optional<QUrl> downloadBase()
{
    const QString text = qEnvironmentVariable(downloadBaseVariable);
    // Unset gives none without a log line; only a value that fails the check is logged.
    if (text.isEmpty())
        return std::nullopt;
    auto base = parseDownloadBase(text);
    if (!base)
        logLine(QStringLiteral("Model download base ignored (needs https, or http on loopback): ") + text);
    return base;
}

QUrl downloadUrlFor(const ModelCatalogEntry &entry, const std::optional<QUrl> &base)
{
    if (!base)
        return entry.downloadUrl;
    QUrl url = entry.downloadUrl;
    url.setScheme(base->scheme());
    url.setHost(base->host());
    url.setPort(base->port());
    return url;
}

QCoro::Task<ModelCatalog> loadCatalog(QString address, ApiClient *client)
{
    QByteArray text;
    // The scheme test is case-sensitive; any other address, a resource path starting with a colon
    // included, is opened as a file.
    if (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"))) {
        if (!client)
            throw std::runtime_error("no HTTP client for the catalogue");
        // Deleted through deleteLater, even when an exception leaves the coroutine, so the reply
        // is not destroyed while it may still be emitting signals.
        std::unique_ptr<HttpReply, void (*)(HttpReply *)> reply(
            client->send(HttpRequest(QUrl(address))), [](HttpReply *r) { r->deleteLater(); });
        auto done = Latch::create();
        QObject::connect(reply.get(), &HttpReply::finished, reply.get(), [done] { done->fire(); });
        // Stops the transfer as soon as more than the cap has arrived, instead of receiving an
        // oversized body in full.
        QObject::connect(reply.get(), &HttpReply::downloadProgress, reply.get(),
                         [r = reply.get()](qint64 received, qint64) {
                             if (received > maxCatalogBytes)
                                 r->abort();
                         });
        co_await *done;
        if (reply->error() != NetworkError::NoError)
            throw std::runtime_error(("cannot read " + address + ": " + reply->errorString()).toStdString());
        text = reply->readAll();
    } else {
        QFile file(address);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read " + address + ": " + file.errorString()).toStdString());
        // Reading one byte past the cap lets the size check below tell a file of exactly the cap
        // from a larger one.
        text = file.read(maxCatalogBytes + 1);
    }
    if (text.size() > maxCatalogBytes)
        throw CatalogFormatException(QStringLiteral("Catalog is larger than %1 bytes").arg(maxCatalogBytes));
    co_return ModelCatalog::fromJsonText(text);
}

} // namespace corvane::model_sources
