/*
 * Fetches a release manifest over HTTP, checks its JSON into a latest version, a minimum version
 * and a page URL, and orders version strings. checkVersion gives one GET its own ApiClient and
 * arms a single-shot timer and a size watch, both of which abort the reply. It then sorts the
 * outcome into oversized, timed out, socket failure, non-200 status, or a body for parseManifest.
 * parseManifest and its helpers throw QString descriptions and catch them again, so callers always
 * get a VersionCheckResult variant. compareVersions removes build metadata and a leading 'v',
 * compares three numeric release fields and then the pre-release identifiers.
 */
#include "online/version_service.h"

#include "core/log.h"
#include "online/api_client.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <memory>

namespace corvane {

namespace {

// Only the message is returned, so the error the caller sees has no log prefix.
VersionCheckError fail(const QString &logPrefix, const QString &message)
{
    logLine(logPrefix + message);
    return {message};
}

// The log line and the returned error carry the same description under different prefixes.
VersionCheckError malformed(const QString &description)
{
    logLine(QStringLiteral("Version check: malformed response - ") + description);
    return {QStringLiteral("Malformed response: ") + description};
}

struct Parts {
    QString release;
    std::optional<QString> preRelease;
};

// Example: "v1.2.3-beta.1+b7" is cut at '+' to "v1.2.3-beta.1", loses the 'v', then splits at the
// first dash into release "1.2.3" and pre-release "beta.1". A trailing dash gives an empty
// pre-release, which still counts as present.
Parts split(QString version)
{
    const qsizetype plus = version.indexOf(QLatin1Char('+'));
    if (plus >= 0)
        version.truncate(plus);
    if (version.startsWith(QLatin1Char('v')) || version.startsWith(QLatin1Char('V')))
        version.remove(0, 1);
    const qsizetype dash = version.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return {version, std::nullopt};
    return {version.left(dash), version.mid(dash + 1)};
}

// A run of ASCII digits (as an integer), else none. Digits beyond what fits compare as the
// largest value rather than wrapping.
std::optional<quint64> integer(const QString &text)
{
    // An empty field is not a number: as a release field it becomes 0 through value_or, and as a
    // pre-release identifier it is compared as text.
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const quint64 digit = c.unicode() - '0';
        // Saturates instead of wrapping: once value*10+digit would pass UINT64_MAX the result
        // stays at UINT64_MAX, so two different oversized fields compare equal.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return value;
}

int compareNumbers(quint64 a, quint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A string value of `key`; none when absent or null. Throws the description when the key holds
// another type.
std::optional<QString> optionalString(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // The QString is caught by parseManifest and becomes a malformed-response result.
    if (!it->is_string())
        throw QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key));
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

VersionCheckResult VersionService::parseManifest(const QByteArray &body)
{
    // Checked before parsing, so an oversized body is never parsed. checkVersion also aborts such
    // a download while it is still arriving.
    if (body.size() > maxManifestBytes)
        return malformed(QStringLiteral("manifest larger than %1 bytes").arg(maxManifestBytes));
    nlohmann::ordered_json json;
    try {
        // Invalid JSON throws an nlohmann exception, which is reported with the parser's own text.
        json = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd());
    } catch (const nlohmann::json::exception &error) {
        return malformed(QString::fromUtf8(error.what()));
    }
    // Arrays and scalars parse without error but are refused here.
    if (!json.is_object())
        return malformed(QStringLiteral("not a JSON object"));
    try {
        const std::optional<QString> latest = optionalString(json, "latestVersion");
        const std::optional<QString> minimum = optionalString(json, "minimumVersion");
        const std::optional<QString> downloadPage = optionalString(json, "downloadPageUrl");
        const std::optional<QString> releaseNotes = optionalString(json, "releaseNotesUrl");
        // The download entries are only type-checked. Their values do not reach VersionInfo.
        const auto downloads = json.find("downloads");
        if (downloads != json.end() && !downloads->is_null()) {
            if (!downloads->is_object())
                throw QStringLiteral("\"downloads\" is not an object");
            // Only these two keys are checked. Any other key under "downloads" may hold any type.
            for (const char *platform : {"windows", "macos"}) {
                const auto entry = downloads->find(platform);
                if (entry != downloads->end() && !entry->is_null() && !entry->is_string())
                    throw QStringLiteral("\"downloads.%1\" is not a string").arg(QLatin1String(platform));
            }
        }
        // downloadPageUrl wins and releaseNotesUrl is the fallback. An empty string still counts
        // as present.
        const std::optional<QString> page = downloadPage ? downloadPage : releaseNotes;
        // A missing field gets its own log line and an error without the "Malformed response"
        // prefix.
        if (!latest || !minimum || !page) {
            logLine(QStringLiteral("Version check: missing required fields in manifest"));
            return VersionCheckError{QStringLiteral("Missing required fields in manifest")};
        }
        return VersionCheckSuccess{{*latest, *minimum, *page}};
    } catch (const QString &description) {
        return malformed(description);
    }
}

QCoro::Task<VersionCheckResult> VersionService::checkVersion(std::optional<QUrl> manifestUrl, int timeoutMs)
{
    if (!manifestUrl)
        co_return VersionCheckError{QStringLiteral("Release checks are off")};
    try {
        // A client of its own, closed on every path (its destructor aborts what is in flight).
        auto client = std::make_unique<ApiClient>();
        // The reply is the context object of both connections below, so the lambdas stop firing
        // once it is destroyed. The flags they set live in the coroutine frame until co_return.
        QPointer<HttpReply> reply = client->get(HttpRequest(*manifestUrl));
        bool timedOut = false;
        bool oversized = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, reply, [&] {
            timedOut = true;
            reply->abort();
        });
        // Only the received count matters. A body over the limit is aborted even when the server
        // gave no total.
        QObject::connect(reply, &HttpReply::downloadProgress, reply, [&](qint64 received, qint64) {
            if (received > maxManifestBytes) {
                oversized = true;
                reply->abort();
            }
        });
        limit.start(timeoutMs);
        // The wait happens only if the reply has not already finished, because a finished signal
        // sent before the await would never be seen.
        if (!reply->isFinished())
            co_await qCoro(reply.data(), &HttpReply::finished);
        limit.stop();
        const NetworkError error = reply->error();
        const int status = reply->statusCode().toInt();
        // After an oversized abort the partial body is dropped unread.
        const QByteArray body = oversized ? QByteArray() : reply->readAll();
        const QString errorText = reply->errorString();
        // Every value needed below has been copied out, so nothing touches the reply after this.
        reply->deleteLater();
        // Both flags mark aborts made here, and such aborts would otherwise be reported below as a
        // cancel or a status-0 failure. Checking the flags first reports the real cause.
        if (oversized)
            co_return malformed(QStringLiteral("manifest larger than %1 bytes").arg(maxManifestBytes));
        if (timedOut)
            co_return fail(QStringLiteral("Version check: timed out - "),
                           QStringLiteral("Request timed out: no answer within %1 ms").arg(timeoutMs));
        // This branch runs when no HTTP status arrived, or when the error sorts before
        // ContentAccessDenied and is not a cancel. For example, a 404 carrying a content error
        // skips it and is reported by the status check below.
        if (status == 0 || (error != NetworkError::NoError && error < NetworkError::ContentAccessDenied
                            && error != NetworkError::OperationCanceledError)) {
            // No HTTP answer at all: the socket-level failures first.
            switch (error) {
            case NetworkError::ConnectionRefusedError:
            case NetworkError::RemoteHostClosedError:
            case NetworkError::HostNotFoundError:
            case NetworkError::NetworkSessionFailedError:
            case NetworkError::TemporaryNetworkFailureError:
            case NetworkError::UnknownNetworkError:
                logLine(QStringLiteral("Version check: network unreachable - ") + errorText);
                co_return VersionCheckError{QStringLiteral("Network unreachable: ") + errorText};
            case NetworkError::TimeoutError:
                logLine(QStringLiteral("Version check: timed out - ") + errorText);
                co_return VersionCheckError{QStringLiteral("Request timed out: ") + errorText};
            // Any other error, including a cancel with status 0, is reported as an HTTP error.
            default:
                logLine(QStringLiteral("Version check: HTTP error - ") + errorText);
                co_return VersionCheckError{QStringLiteral("HTTP error: ") + errorText};
            }
        }
        // Every status other than 200 fails, including other 2xx codes.
        if (status != 200) {
            logLine(QStringLiteral("Version check: server returned %1").arg(status));
            co_return VersionCheckError{QStringLiteral("Server returned %1").arg(status)};
        }
        co_return parseManifest(body);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Version check: unexpected error - ") + QString::fromUtf8(error.what()));
        co_return VersionCheckError{QStringLiteral("Unexpected error: ") + QString::fromUtf8(error.what())};
    }
}

int VersionService::compareVersions(const QString &a, const QString &b)
{
    const Parts left = split(a);
    const Parts right = split(b);
    const QStringList leftRelease = left.release.split(QLatin1Char('.'));
    const QStringList rightRelease = right.release.split(QLatin1Char('.'));
    for (int i = 0; i < 3; ++i) {
        const quint64 x = i < leftRelease.size() ? integer(leftRelease[i]).value_or(0) : 0;
        const quint64 y = i < rightRelease.size() ? integer(rightRelease[i]).value_or(0) : 0;
        if (const int order = compareNumbers(x, y))
            return order;
    }
    // When only one side has a pre-release, that side is older.
    if (!left.preRelease || !right.preRelease) {
        if (left.preRelease)
            return -1;
        if (right.preRelease)
            return 1;
        return 0;
    }
    const QStringList x = left.preRelease->split(QLatin1Char('.'));
    const QStringList y = right.preRelease->split(QLatin1Char('.'));
    const qsizetype shorter = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < shorter; ++i) {
        const std::optional<quint64> xn = integer(x[i]);
        const std::optional<quint64> yn = integer(y[i]);
        int order = 0;
        // Numeric identifiers sort before alphanumeric ones. Two alphanumeric identifiers are
        // ordered by QString::compare.
        if (xn && yn)
            order = compareNumbers(*xn, *yn);
        else if (xn)
            order = -1;
        else if (yn)
            order = 1;
        else
            order = x[i].compare(y[i]) < 0 ? -1 : (x[i] == y[i] ? 0 : 1);
        if (order)
            return order;
    }
    // When every shared identifier ties, the longer list is newer, so "alpha" is older than
    // "alpha.1".
    return compareNumbers(quint64(x.size()), quint64(y.size()));
}

bool UpdateAvailableNotifier::showUpdateAvailable(const QString &downloadPageUrl, const QString &latestVersion)
{
    // changed is computed before set. Showing the same version again returns false, though a new
    // URL is still stored.
    const bool changed = !get().visible || get().latestVersion != latestVersion;
    set({true, latestVersion, downloadPageUrl});
    return changed;
}

bool UpdateRequiredNotifier::showUpdateRequired(const QString &currentVersion, const QString &minimumVersion,
                                                const QString &downloadPageUrl)
{
    // Changes to only the current version or the URL are stored but do not count as changed.
    const bool changed = !get().visible || get().minimumVersion != minimumVersion;
    set({true, currentVersion, minimumVersion, downloadPageUrl});
    return changed;
}

} // namespace corvane
