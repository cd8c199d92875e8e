/*
 * Turns configured text into the services' base addresses and builds endpoints from them. load
 * takes each address from its environment variable and falls back to the INI key only when the
 * variable is empty or blank. The text then goes through accept, which keeps https addresses and
 * http ones to a loopback host. A refused address is logged and leaves its service off.
 */
#include "online/service_addresses.h"

#include "core/log.h"
#include "online/api_client.h"

#include <QSettings>

namespace corvane {

namespace {
bool isLoopbackHost(const QString &host)
{
    // The comparison ignores case, so LOCALHOST passes; any other name goes to isLoopbackAddress.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    return isLoopbackAddress(host);
}

std::optional<QUrl> read(const char *env, const char *key, QSettings *ini)
{
    QString text = qEnvironmentVariable(env).trimmed();
    const char *source = env;
    // A variable that is set but refused does not fall back to the INI key; only an empty one
    // does.
    if (text.isEmpty() && ini) {
        text = ini->value(QLatin1String(key)).toString().trimmed();
        source = key;
    }
    if (text.isEmpty())
        return std::nullopt;
    std::optional<QUrl> url = ServiceAddresses::accept(text);
    if (!url)
        logLine(QStringLiteral("Service address ignored: %1 needs an https address, or http on this machine")
                    .arg(QLatin1String(source)));
    return url;
}
} // namespace

ServiceAddresses::ServiceAddresses(std::optional<QUrl> account, std::optional<QUrl> manifest)
    : m_account(std::move(account)), m_manifest(std::move(manifest))
{
}

std::optional<QUrl> ServiceAddresses::accept(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return url;
    return std::nullopt;
}

ServiceAddresses ServiceAddresses::load(const QString &iniPath)
{
    std::optional<QSettings> ini;
    // With an empty path no QSettings is made, and read gets null, so only the environment counts.
    if (!iniPath.isEmpty())
        ini.emplace(iniPath, QSettings::IniFormat);
    QSettings *settings = ini ? &*ini : nullptr;
    return ServiceAddresses(read(accountEnv, accountKey, settings), read(manifestEnv, manifestKey, settings));
}

QUrl ServiceAddresses::accountEndpoint(const QString &path) const
{
    if (!m_account)
        return {};
    QUrl url = *m_account;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString ServiceAddresses::accountServiceOffText()
{
    return QStringLiteral("Online account features are off: no account service address is configured.");
}

QString ServiceAddresses::releaseCheckOffText()
{
    return QStringLiteral("Update checks are off: no release manifest address is configured.");
}

} // namespace corvane
