/*
 * Implements the account session in three layers. AuthService talks to the account service over
 * HTTP and keeps the tokens and cached profile in the secure store. It mirrors every value it
 * reads, writes or removes in m_known, so later reads in the same run skip the store, and it
 * writes to the store in the background. BrowserAuthService runs one browser round trip at a time:
 * a loopback listener receives the callback, and the returned code is exchanged for tokens through
 * AuthService. AuthNotifier holds the AuthState the UI watches, loads it at start-up from stored
 * secrets, and updates it from sign-in results, profile updates and session expiry.
 */
#include "online/auth_service.h"

#include "core/async.h"
#include "core/log.h"
#include "online/api_client.h"
#include "online/auth_pages.h"
#include "online/loopback_listener.h"
#include "online/secure_store.h"

#include <QCoro/QCoroSignal>
#include <QDesktopServices>
#include <QPointer>
#include <QSettings>
#include <QUuid>

namespace corvane {

namespace {
// tokenKeys is the set cleared when a refresh is refused. sessionKeys adds the cached profile; it
// is the set that migration moves and sign-out clears.
const char *const tokenKeys[] = {AuthService::accessTokenKey, AuthService::refreshTokenKey, AuthService::expiresAtKey,
                                 AuthService::issuedAtKey};
const char *const sessionKeys[] = {AuthService::accessTokenKey, AuthService::refreshTokenKey,
                                   AuthService::expiresAtKey, AuthService::issuedAtKey, AuthService::profileKey};

const QString sessionExpiredText = QStringLiteral("Your session has expired. Please sign in again.");

// Turns a caught exception into log text. Anything not derived from std::exception becomes a fixed
// string.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// An answer that is not what the account service promised.
class UnexpectedAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::optional<nlohmann::ordered_json> decodeObject(const QByteArray &body)
{
    // Parsing with exceptions turned off yields a discarded value on bad input instead of
    // throwing. Both malformed bodies and JSON that is not an object give nullopt.
    auto json = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

std::optional<QString> stringAt(const nlohmann::ordered_json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QDateTime parseTime(const std::optional<QString> &text)
{
    if (!text)
        return {};
    // Parses ISO 8601 with milliseconds. A missing or malformed string gives an invalid QDateTime,
    // which callers treat as missing or expired.
    return QDateTime::fromString(*text, Qt::ISODateWithMs);
}

QString isoText(const QDateTime &time)
{
    return time.toString(Qt::ISODateWithMs);
}

QString joinPath(const QUrl &base, const QString &path)
{
    QString basePath = base.path();
    // Trailing slashes on the base path are dropped, so a base path /v1/ and the path /api/me join
    // as /v1/api/me, not /v1//api/me.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    return basePath + path;
}
} // namespace

std::optional<AuthTokens> AuthTokens::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto access = stringAt(json, "accessToken");
    const auto refresh = stringAt(json, "refreshToken");
    const auto expires = stringAt(json, "expiresAt");
    if (!access || !refresh || !expires)
        return std::nullopt;
    const QDateTime at = parseTime(expires);
    // An expiry that is not a valid ISO time rejects the whole token set.
    if (!at.isValid())
        return std::nullopt;
    return AuthTokens{*access, *refresh, at};
}

std::optional<UserProfile> UserProfile::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto id = json.find("id");
    const auto email = stringAt(json, "email");
    if (id == json.end() || !email)
        return std::nullopt;
    QString idText;
    // Numeric ids are accepted and turned into text. Unsigned is tested before signed because
    // nlohmann reports an unsigned integer as an integer too. A float such as 12.5 is kept as its
    // JSON text "12.5"; null, bool, array and object ids are rejected.
    if (id->is_string())
        idText = QString::fromStdString(id->get<std::string>());
    else if (id->is_number_unsigned())
        idText = QString::number(id->get<quint64>());
    else if (id->is_number_integer())
        idText = QString::number(id->get<qint64>());
    else if (id->is_number_float())
        idText = QString::fromStdString(id->dump());
    else
        return std::nullopt;
    return UserProfile{idText, *email};
}

std::optional<AuthService::TokenAnswer> AuthService::readTokenAnswer(const QByteArray &body)
{
    // Bodies larger than maxAnswerBytes are refused without being parsed.
    const auto json = body.size() > maxAnswerBytes ? std::nullopt : decodeObject(body);
    if (!json)
        return std::nullopt;
    const auto tokens = AuthTokens::fromJson(*json);
    const auto userJson = json->find("user");
    const auto user = userJson == json->end() ? std::nullopt : UserProfile::fromJson(*userJson);
    if (!tokens || !user)
        return std::nullopt;
    // The user object is kept as its own JSON text, so storeTokens can cache it as the profile.
    return TokenAnswer{*tokens, *user, QString::fromStdString(userJson->dump())};
}

std::optional<UserProfile> AuthService::readProfile(const QByteArray &body)
{
    const auto json = body.size() > maxAnswerBytes ? std::nullopt : decodeObject(body);
    return json ? UserProfile::fromJson(*json) : std::nullopt;
}

AuthResult AuthResult::failure(QString error, std::optional<QString> code)
{
    AuthResult result;
    result.error = std::move(error);
    result.code = std::move(code);
    return result;
}

AuthResult AuthResult::cancelled()
{
    // Callers compare against this code string to tell a cancellation from a failure.
    return failure(QStringLiteral("Sign-in cancelled."), QStringLiteral("sign_in_cancelled"));
}

// --- AuthService -----------------------------------------------------------------------------

AuthService::AuthService(QString iniPath, QUrl base, SecureStore *store, QObject *parent)
    : QObject(parent), m_iniPath(std::move(iniPath)), m_base(std::move(base)), m_store(store),
      m_client(std::make_unique<ApiClient>())
{
}

AuthService::~AuthService() = default;

QString AuthService::sessionOnlyText()
{
    return QStringLiteral("The system keyring is not available, so Corvane cannot keep your sign-in after it quits.");
}

QUrl AuthService::endpoint(const QString &path) const
{
    // The base's scheme, host, port and query are kept; only the path is replaced.
    QUrl url = m_base;
    url.setPath(joinPath(m_base, path));
    return url;
}

QString AuthService::deviceId()
{
    // The device id lives in the plain INI file, not the secure store, and is made only once. A
    // missing, unparsable or braced value (not 36 characters) is replaced by a fresh UUID without
    // braces and written back at once.
    QSettings plain(m_iniPath, QSettings::IniFormat);
    QString id = plain.value(QLatin1String(deviceIdKey)).toString();
    if (QUuid::fromString(id).isNull() || id.size() != 36) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        plain.setValue(QLatin1String(deviceIdKey), id);
        plain.sync();
    }
    return id;
}

QCoro::Task<void> AuthService::migrateToSecureStorage()
{
    QSettings plain(m_iniPath, QSettings::IniFormat);
    // The migrated flag makes the move happen once. The flag is written only after every key has
    // moved, so a keyring failure partway leaves the remaining keys in the INI file, and the next
    // readSecret miss tries again.
    if (plain.value(QLatin1String(migratedKey)).toString() == QLatin1String("true"))
        co_return;
    try {
        for (const char *key : sessionKeys) {
            const QVariant value = plain.value(QLatin1String(key));
            // Only string values are moved. A key that is absent gives an invalid QVariant and is
            // skipped.
            if (value.typeId() != QMetaType::QString)
                continue;
            const QString text = value.toString();
            co_await m_store->write(QLatin1String(key), text);
            // Written where it belongs: this run also knows it, whatever the keyring does next.
            m_known.insert(QLatin1String(key), text);
            // Each key leaves the INI file only after the store has accepted it.
            plain.remove(QLatin1String(key));
            plain.sync();
        }
        plain.setValue(QLatin1String(migratedKey), true);
        plain.sync();
    } catch (...) {
        logLine(QStringLiteral("Secure-storage migration skipped (keychain unavailable): ") + describe(std::current_exception()));
    }
}

QCoro::Task<std::optional<QString>> AuthService::readSecret(QString key)
{
    // A cached nullopt also counts as known. A key that was read once as absent, or removed, is
    // not asked of the store again in this run.
    const auto known = m_known.constFind(key);
    if (known != m_known.constEnd())
        co_return *known;
    // Migration runs before the first store read, so values still in the INI file are written over
    // whatever the store holds.
    co_await migrateToSecureStorage();
    // The migration may have brought it.
    const auto migrated = m_known.constFind(key);
    if (migrated != m_known.constEnd())
        co_return *migrated;
    // A read that fails says nothing to the user by itself: someone who never signs in is not
    // told about the keyring at every start. The first write that fails tells.
    std::optional<QString> value = co_await m_store->read(key);
    // Not overwritten if this run wrote or removed the key while the read was out.
    if (!m_known.contains(key))
        m_known.insert(key, value);
    // Returns the cached entry rather than the read result, so a write or remove that landed while
    // the read was out is what the caller sees.
    co_return m_known.value(key);
}

void AuthService::noteStoreFailure()
{
    // Sets the observable notice that AuthScreen shows below its buttons.
    m_storeNotice.set(sessionOnlyText());
}

void AuthService::writeSecrets(QList<QPair<QString, QString>> values, QString failurePrefix)
{
    // This run holds every value at once; the keyring gets them in the background, so a keyring
    // that asks the user for a password, or never answers, does not hold up the sign-in.
    for (const auto &[key, value] : values)
        m_known.insert(key, value);
    // The counter goes up before the detached write starts and down when it ends, whether it
    // succeeded or failed. whenWritesSettled waits for it to reach zero.
    ++m_pendingWrites;
    // The coroutine holds the store pointer and a QPointer to the service. If the service is
    // destroyed, the writes go on but the counter and the notice are skipped. A failure stops at
    // the first failing key; the later values of the batch are not written to the store but stay
    // in m_known.
    startDetached([](QPointer<AuthService> self, SecureStore *store, QList<QPair<QString, QString>> values,
                     QString failurePrefix) -> QCoro::Task<void> {
        try {
            for (const auto &[key, value] : values)
                co_await store->write(key, value);
        } catch (...) {
            logLine(failurePrefix + describe(std::current_exception()));
            if (self)
                self->noteStoreFailure();
        }
        if (self && --self->m_pendingWrites == 0)
            emit self->writesSettled();
    }(this, m_store, std::move(values), std::move(failurePrefix)));
}

QCoro::Task<void> AuthService::whenWritesSettled()
{
    QPointer<AuthService> self = this;
    // Loops because a new batch can start between the signal and this coroutine resuming. The
    // QPointer ends the wait if the service is destroyed.
    while (self && m_pendingWrites > 0)
        co_await qCoro(this, &AuthService::writesSettled);
}

QCoro::Task<void> AuthService::removeSecret(QString key)
{
    // Marked absent in the cache before the store call. A failing removal still reads as absent
    // for the rest of the run, and a concurrent readSecret will not overwrite it.
    m_known.insert(key, std::nullopt);
    co_await m_store->remove(key);
}

QCoro::Task<AuthService::Reply> AuthService::send(QString path, QByteArray verb, QByteArray body,
                                                 QList<QPair<QByteArray, QByteArray>> headers)
{
    Reply result;
    HttpRequest request(endpoint(path));
    request.setTransferTimeout(requestTimeoutMs);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QPointer<HttpReply> reply = m_client->send(request, verb, body);
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &HttpReply::finished);
    // The reply may be deleted while this coroutine waits. The QPointer then reads null and the
    // request counts as a network failure.
    if (!reply) {
        result.networkError = true;
        result.errorText = QStringLiteral("request dropped");
        co_return result;
    }
    result.status = reply->statusCode().toInt();
    // A status of 0 is treated as no HTTP answer at all. Any real status, even an error one, keeps
    // the body for the caller.
    if (result.status == 0) {
        result.networkError = true;
        result.errorText = reply->errorString();
    } else {
        // Reads one byte past the limit, so an oversized answer arrives longer than maxAnswerBytes
        // and is refused by the parsers instead of being cut to a prefix that might look valid.
        result.body = reply->read(maxAnswerBytes + 1);
    }
    reply->deleteLater();
    co_return result;
}

void AuthService::storeTokens(AuthTokens tokens, QString profileJson)
{
    // A new session resets the expired flag, so a later expiry raises it again and the notifier
    // reacts.
    m_sessionExpired.set(false);
    // issuedAt records this client's clock at storage time; hasValidSession measures session age
    // from it.
    QList<QPair<QString, QString>> values = {
        {QLatin1String(accessTokenKey), tokens.accessToken},
        {QLatin1String(refreshTokenKey), tokens.refreshToken},
        {QLatin1String(expiresAtKey), isoText(tokens.expiresAt)},
        {QLatin1String(issuedAtKey), isoText(clock())},
    };
    // A null profile text skips the profile key and leaves any cached profile as it is. An empty
    // but non-null text would be stored.
    if (!profileJson.isNull())
        values.append({QLatin1String(profileKey), profileJson});
    writeSecrets(std::move(values), QStringLiteral("Failed to store session (keychain unavailable): "));
}

QCoro::Task<AuthResult> AuthService::handleAuthResponse(Reply reply, std::function<bool()> mayStore)
{
    // Success and error answers alike must be JSON objects. Anything else throws UnexpectedAnswer
    // for the caller to turn into a message.
    const auto json = reply.body.size() > maxAnswerBytes ? std::nullopt : decodeObject(reply.body);
    if (!json)
        throw UnexpectedAnswer("the answer is not a JSON object");
    if (reply.status == 200 || reply.status == 201) {
        const auto answer = readTokenAnswer(reply.body);
        if (!answer)
            throw UnexpectedAnswer("the answer lacks its tokens or its user");
        // mayStore lets a caller withdraw at the last moment. When it returns false, the new
        // session is released on the server with its fresh access token and nothing is stored.
        if (mayStore && !mayStore()) {
            co_await releaseDevice(answer->tokens.accessToken);
            co_return AuthResult::cancelled();
        }
        storeTokens(answer->tokens, answer->userJson);
        // profileUpdated reaches AuthNotifier, which marks the user signed in.
        emit profileUpdated(answer->user);
        AuthResult result;
        result.user = answer->user;
        result.tokens = answer->tokens;
        co_return result;
    }
    // Any other status is a failure carrying the server's error and code fields, with a generic
    // message when error is absent.
    AuthResult result = AuthResult::failure(stringAt(*json, "error").value_or(QStringLiteral("An error occurred")),
                                            stringAt(*json, "code"));
    const auto details = json->find("details");
    if (details != json->end() && details->is_object())
        result.details = *details;
    co_return result;
}

QCoro::Task<AuthResult> AuthService::exchangeCode(QString code, QString codeVerifier, std::function<bool()> mayStore)
{
    // The outer catch turns any other exception, including ones from deviceId or the send, into a
    // failure result, so this coroutine reports only by value.
    try {
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["code"] = code.toStdString();
        body["codeVerifier"] = codeVerifier.toStdString();
        body["deviceId"] = deviceId().toStdString();
        body["deviceName"] = "Corvane Desktop";
        const Reply reply = co_await send(QStringLiteral("/api/auth/code-exchange"), "POST",
                                          QByteArray::fromStdString(body.dump()),
                                          {{"Content-Type", "application/json"}});
        if (reply.networkError)
            co_return AuthResult::failure(QStringLiteral("Connection error. Please check your internet."));
        try {
            co_return co_await handleAuthResponse(reply, std::move(mayStore));
        } catch (const UnexpectedAnswer &) {
            co_return AuthResult::failure(QStringLiteral("Unexpected response from server. Please try again."));
        }
    } catch (...) {
        co_return AuthResult::failure(QStringLiteral("Authentication failed: ") + describe(std::current_exception()));
    }
}

QCoro::Task<AuthResult> AuthService::refreshToken()
{
    // Single flight: every caller while a refresh runs shares its request and its answer.
    if (m_refresh) {
        // A caller arriving while a refresh runs waits on that flight's OneShot instead of sending
        // a second request with the same refresh token.
        const OneShot<AuthResult> running = *m_refresh;
        co_return co_await running.wait();
    }
    const auto flight = std::make_shared<OneShot<AuthResult>>();
    m_refresh = flight;
    QPointer<AuthService> self = this;
    AuthResult result = co_await refreshTokenInner();
    // The flight is cleared only if the service still exists and it is still the current flight.
    // The result is then completed for the waiters.
    if (self && m_refresh == flight)
        m_refresh.reset();
    flight->complete(result);
    co_return result;
}

QCoro::Task<AuthResult> AuthService::refreshTokenInner()
{
    try {
        const std::optional<QString> token = co_await readSecret(QLatin1String(refreshTokenKey));
        if (!token)
            co_return AuthResult::failure(QStringLiteral("No refresh token"));
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["refreshToken"] = token->toStdString();
        body["deviceId"] = deviceId().toStdString();
        const Reply reply = co_await send(QStringLiteral("/api/auth/refresh"), "POST",
                                          QByteArray::fromStdString(body.dump()),
                                          {{"Content-Type", "application/json"}});
        if (reply.networkError)
            co_return AuthResult::failure(QStringLiteral("Connection error"));
        // A 401 means the refresh token is no longer accepted. The token keys are removed one by
        // one, and each failure is only logged. The profile key is kept. The expired flag tells
        // the notifier to sign out with sessionExpiredText.
        if (reply.status == 401) {
            for (const char *key : tokenKeys) {
                try {
                    co_await removeSecret(QLatin1String(key));
                } catch (...) {
                    logLine(QStringLiteral("Could not clear an expired session (keychain unavailable): ")
                            + describe(std::current_exception()));
                }
            }
            m_sessionExpired.set(true);
            co_return AuthResult::failure(sessionExpiredText, QStringLiteral("SessionExpired"));
        }
        // Other statuses go through the shared handler with no mayStore, so a successful refresh
        // is stored unconditionally.
        co_return co_await handleAuthResponse(reply, {});
    } catch (...) {
        // Any exception, including UnexpectedAnswer from a malformed answer, is reported as a
        // connection error here.
        co_return AuthResult::failure(QStringLiteral("Connection error"));
    }
}

QCoro::Task<std::optional<QString>> AuthService::getAccessToken()
{
    try {
        const auto token = co_await readSecret(QLatin1String(accessTokenKey));
        const auto expires = co_await readSecret(QLatin1String(expiresAtKey));
        if (!token || !expires)
            co_return std::nullopt;
        const QDateTime expiry = parseTime(expires);
        // Used up to the moment it expires; no early refresh.
        if (!expiry.isValid() || clock() > expiry) {
            const AuthResult refreshed = co_await refreshToken();
            if (!refreshed.tokens)
                co_return std::nullopt;
            co_return refreshed.tokens->accessToken;
        }
        co_return token;
    } catch (...) {
        logLine(QStringLiteral("getAccessToken failed (keychain unavailable): ") + describe(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<ProfileFetchResult> AuthService::fetchProfile()
{
    // A failed refresh signs the user out only on SessionExpired. Every other failure is reported
    // as offline, so a passing error leaves the user signed in.
    const auto afterFailedRefresh = [](const AuthResult &refreshed) -> ProfileFetchResult {
        if (refreshed.code == QLatin1String("SessionExpired"))
            return ProfileFetchSignedOut{};
        return ProfileFetchOffline{};
    };
    try {
        std::optional<QString> token = co_await readSecret(QLatin1String(accessTokenKey));
        const QDateTime expiry = parseTime(co_await readSecret(QLatin1String(expiresAtKey)));
        // An expired or unparsable expiry drops the access token, so the refresh path below is
        // taken.
        if (!expiry.isValid() || clock() > expiry)
            token.reset();
        if (!token) {
            // With neither a usable access token nor a refresh token, the result is signed out and
            // no request is sent.
            if (!co_await hasRefreshToken())
                co_return ProfileFetchSignedOut{};
            const AuthResult refreshed = co_await refreshToken();
            if (!refreshed.tokens)
                co_return afterFailedRefresh(refreshed);
            token = refreshed.tokens->accessToken;
        }
        const Reply reply = co_await send(QStringLiteral("/api/me"), "GET", {},
                                          {{"Authorization", "Bearer " + token->toUtf8()}});
        if (reply.status == 200) {
            const auto user = readProfile(reply.body);
            if (!user)
                co_return ProfileFetchOffline{};
            // The whole /api/me body is cached as the profile, replacing the user object stored at
            // sign-in.
            writeSecrets({{QLatin1String(profileKey), QString::fromUtf8(reply.body)}},
                         QStringLiteral("Failed to cache profile (keychain unavailable): "));
            emit profileUpdated(*user);
            co_return ProfileFetched{*user};
        }
        // A 401 despite an unexpired token gets one refresh. Its answer already carries the user,
        // so /api/me is not asked again.
        if (reply.status == 401) {
            const AuthResult refreshed = co_await refreshToken();
            if (refreshed.user)
                co_return ProfileFetched{*refreshed.user};
            co_return afterFailedRefresh(refreshed);
        }
        // Any other status, including server errors, is reported as offline.
        co_return ProfileFetchOffline{};
    } catch (...) {
        co_return ProfileFetchOffline{};
    }
}

QCoro::Task<std::optional<UserProfile>> AuthService::getProfile()
{
    const ProfileFetchResult result = co_await fetchProfile();
    if (const auto *fetched = std::get_if<ProfileFetched>(&result))
        co_return fetched->user;
    co_return std::nullopt;
}

QCoro::Task<std::optional<UserProfile>> AuthService::getCachedProfile()
{
    try {
        const auto stored = co_await readSecret(QLatin1String(profileKey));
        if (!stored)
            co_return std::nullopt;
        // A cached profile that no longer parses reads as absent.
        const auto json = decodeObject(stored->toUtf8());
        co_return json ? UserProfile::fromJson(*json) : std::nullopt;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> AuthService::hasValidSession()
{
    try {
        const auto token = co_await readSecret(QLatin1String(accessTokenKey));
        const QDateTime issued = parseTime(co_await readSecret(QLatin1String(issuedAtKey)));
        // Validity rests only on the stored issue time, not on the access token's expiry. A
        // session counts as valid while fewer than sessionTrustSecs seconds have passed since the
        // tokens were stored, even if the access token itself has expired.
        if (!token || !issued.isValid())
            co_return false;
        // Whole seconds, not calendar days: seven days to the second.
        co_return issued.secsTo(clock()) < sessionTrustSecs;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> AuthService::hasRefreshToken()
{
    try {
        co_return (co_await readSecret(QLatin1String(refreshTokenKey))).has_value();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> AuthService::releaseDevice(QString accessToken)
{
    try {
        // Best effort: the reply is not inspected and any exception is swallowed, so a failing
        // server call does not stop the local sign-out or the withdrawn sign-in.
        co_await send(QStringLiteral("/api/auth/logout"), "POST", {},
                      {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + accessToken.toUtf8()},
                       {"X-Device-Id", deviceId().toUtf8()}});
    } catch (...) {
    }
}

QCoro::Task<void> AuthService::logout()
{
    // getAccessToken may refresh first. Without any token the server call is skipped and only the
    // local clear runs.
    if (const auto token = co_await getAccessToken())
        co_await releaseDevice(*token);
    co_await clearTokens();
}

QCoro::Task<void> AuthService::clearTokens()
{
    // Each key is removed on its own, so one keyring failure does not stop the others.
    // removeSecret has already marked each key absent in m_known before its store call.
    for (const char *key : sessionKeys) {
        try {
            co_await removeSecret(QLatin1String(key));
        } catch (...) {
            logLine(QStringLiteral("Sign-out could not clear the keyring (keychain unavailable): ")
                    + describe(std::current_exception()));
        }
    }
}

// --- BrowserAuthService ----------------------------------------------------------------------

struct BrowserAuthService::Attempt {
    // Completed with the attempt's result; startAuth's caller waits on it.
    OneShot<AuthResult> completer;
    std::unique_ptr<LoopbackListener> server;
    // Set when a newer attempt, a cancel or destruction gives up on this attempt. run checks it
    // after each step that can take time.
    bool abandoned = false;
    // Set by the mayStore callback just before tokens are stored. From then on, cancel and a newer
    // startAuth leave the attempt alone.
    bool claimed = false;
};

BrowserAuthService::BrowserAuthService(AuthService &auth, QObject *parent) : QObject(parent), m_auth(auth)
{
    // Both are replaceable function members; AuthProviders swaps openBrowser for the one in its
    // options.
    exchangeCode = [this](QString code, QString verifier, std::function<bool()> mayStore) {
        return m_auth.exchangeCode(std::move(code), std::move(verifier), std::move(mayStore));
    };
    openBrowser = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

BrowserAuthService::~BrowserAuthService()
{
    // Destruction finishes a running attempt as cancelled, so its waiter resumes, and closes its
    // listener. runAttempt later finds self null and stops.
    if (m_current) {
        m_current->abandoned = true;
        m_current->completer.complete(AuthResult::cancelled());
        if (m_current->server)
            m_current->server->close();
    }
}

LoopbackListener *BrowserAuthService::currentListener() const
{
    // Null unless an attempt is current and its listener is actually listening.
    return m_current && m_current->server && m_current->server->isListening() ? m_current->server.get() : nullptr;
}

QUrl BrowserAuthService::buildLoginUrl(const QString &challenge, const QString &redirectUri, bool signUp,
                                       const QString &state) const
{
    QUrl url = m_auth.base();
    url.setPath(joinPath(url, QStringLiteral("/auth/login")));
    // Only the redirect URI is percent-encoded. The challenge and state use only base64url and
    // random-alphabet characters, all of which are unreserved in URLs, so they go in as they are.
    // StrictMode has QUrl take the query as already encoded.
    QString query = QStringLiteral("code_challenge=") + challenge + QStringLiteral("&redirect_uri=")
                    + QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)) + QStringLiteral("&state=") + state;
    if (signUp)
        query += QStringLiteral("&mode=signup");
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QCoro::Task<AuthResult> BrowserAuthService::startAuth(bool signUp)
{
    // The new attempt becomes current before the old one is abandoned, so runAttempt's m_current
    // check for the old attempt leaves the new one in place.
    const std::shared_ptr<Attempt> previous = m_current;
    const auto attempt = std::make_shared<Attempt>();
    m_current = attempt;
    // A previous attempt that is already claimed is exchanging its code, so it is left to finish.
    if (previous && !previous->claimed)
        co_await abandon(previous);
    const OneShot<AuthResult> completer = attempt->completer;
    // The attempt runs detached and this coroutine only waits on the OneShot, so abandon or the
    // destructor can end the wait before the run finishes.
    startDetached(runAttempt(attempt, signUp));
    co_return co_await completer.wait();
}

QCoro::Task<void> BrowserAuthService::runAttempt(std::shared_ptr<Attempt> attempt, bool signUp)
{
    QPointer<BrowserAuthService> self = this;
    AuthResult result;
    try {
        result = co_await run(attempt, signUp);
    } catch (...) {
        result = AuthResult::failure(QStringLiteral("Authentication failed: ") + describe(std::current_exception()));
    }
    attempt->completer.complete(result);
    // The listener is closed on every outcome once the result has been handed over.
    if (attempt->server)
        attempt->server->close();
    if (!self)
        co_return;
    if (m_current == attempt)
        m_current.reset();
    // Always-on-top was turned off so the browser could come in front. It is restored here only
    // for attempts that were not abandoned, because abandon restores it itself.
    if (!attempt->abandoned && setAlwaysOnTop) {
        try {
            co_await setAlwaysOnTop(true);
        } catch (...) {
            logLine(QStringLiteral("Could not raise the window after sign-in: ") + describe(std::current_exception()));
        }
    }
}

QCoro::Task<AuthResult> BrowserAuthService::run(std::shared_ptr<Attempt> attempt, bool signUp)
{
    QPointer<BrowserAuthService> self = this;
    // A 64-character verifier and a 32-character state, both drawn from the system's secure
    // generator.
    const QString verifier = auth::randomString(64);
    const QString challenge = auth::codeChallenge(verifier);
    const QString state = auth::randomString(32);
    attempt->server = std::make_unique<LoopbackListener>();
    // Failing to get a loopback port throws, and runAttempt turns that into a failure result.
    if (!attempt->server->listen(state))
        throw std::runtime_error("no loopback port to receive the sign-in on");
    // abandoned is checked again after each step that can yield, so a cancelled attempt stops
    // before it opens the browser or exchanges a code.
    if (attempt->abandoned)
        co_return AuthResult::cancelled();
    const QUrl login = buildLoginUrl(challenge, attempt->server->redirectUri(), signUp, state);
    // The browser must be able to come in front of the window.
    if (setAlwaysOnTop)
        co_await setAlwaysOnTop(false);
    if (!self)
        co_return AuthResult::cancelled();
    // An unset opener counts as a failure to open.
    const bool opened = openBrowser && openBrowser(login);
    if (attempt->abandoned)
        co_return AuthResult::cancelled();
    if (!opened)
        co_return AuthResult::failure(QStringLiteral("Could not open browser. Please try again."));
    const LoopbackListener::Result callback = co_await attempt->server->waitForCallback(callbackTimeout);
    if (!self || attempt->abandoned)
        co_return AuthResult::cancelled();
    if (callback.outcome == LoopbackListener::Outcome::timedOut)
        co_return AuthResult::failure(QStringLiteral("Authentication timed out. Please try again."));
    if (callback.outcome != LoopbackListener::Outcome::code)
        co_return AuthResult::failure(QStringLiteral("Authentication was cancelled."));
    // The mayStore callback runs inside handleAuthResponse just before storing. It refuses if this
    // attempt was abandoned in the meantime; otherwise it marks the attempt claimed, so cancel and
    // a newer startAuth leave it alone.
    co_return co_await exchangeCode(callback.code, verifier, [attempt] {
        if (attempt->abandoned)
            return false;
        attempt->claimed = true;
        return true;
    });
}

QCoro::Task<void> BrowserAuthService::abandon(std::shared_ptr<Attempt> attempt)
{
    // Completed as cancelled at once, so the waiting caller resumes without waiting for run to
    // notice.
    attempt->abandoned = true;
    attempt->completer.complete(AuthResult::cancelled());
    if (attempt->server)
        attempt->server->close();
    if (!setAlwaysOnTop)
        co_return;
    try {
        co_await setAlwaysOnTop(true);
    } catch (...) {
        logLine(QStringLiteral("Could not raise the window after a cancelled sign-in: ") + describe(std::current_exception()));
    }
}

QCoro::Task<void> BrowserAuthService::cancel()
{
    // A claimed attempt is already storing tokens and is not cancelled.
    if (m_current && !m_current->claimed) {
        const std::shared_ptr<Attempt> attempt = m_current;
        // m_current is cleared before abandoning, so a startAuth during the await sees no previous
        // attempt.
        m_current.reset();
        co_await abandon(attempt);
    }
}

// --- AuthNotifier ----------------------------------------------------------------------------

AuthNotifier::AuthNotifier(AuthService &auth, BrowserAuthService &browser, QObject *parent, bool loadNow)
    : Cell<AuthState>(AuthState{}, parent), m_auth(auth), m_browser(browser)
{
    // Any profile update from the service, whether from sign-in, a refresh or /api/me, marks the
    // user authenticated.
    connect(&m_auth, &AuthService::profileUpdated, this,
            [this](const UserProfile &user) { setState({AuthStatus::authenticated, user, std::nullopt, false}); });
    // Only a change to true acts. Clearing the flag on a new session leaves the state as it was
    // set elsewhere.
    connect(&m_auth.sessionExpired(), &Observable::changed, this, [this] {
        if (m_auth.sessionExpired().get())
            setState({AuthStatus::unauthenticated, std::nullopt, sessionExpiredText, false});
    });
    m_refreshTimer.setInterval(profileRefreshMs);
    // While authenticated, the profile is fetched every profileRefreshMs. The result reaches the
    // state through profileUpdated or sessionExpired.
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (get().status == AuthStatus::authenticated)
            startDetached([](QPointer<AuthService> auth) -> QCoro::Task<void> {
                if (auth)
                    co_await auth->fetchProfile();
            }(&m_auth));
    });
    m_refreshTimer.start();
    if (loadNow)
        startLoad();
}

void AuthNotifier::startLoad()
{
    // A second call is ignored, so the load runs at most once for this notifier.
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    startDetached(load());
}

AuthNotifier::~AuthNotifier()
{
    m_disposed = true;
}

void AuthNotifier::setState(AuthState state)
{
    if (m_disposed)
        return;
    set(std::move(state));
}

QCoro::Task<void> AuthNotifier::load()
{
    QPointer<AuthNotifier> self = this;
    // The service outlives the notifier; the notifier may go while this runs.
    AuthService &auth = m_auth;
    // m_loaded is completed when the load ends, whatever the outcome.
    const OneShot<bool> loaded = m_loaded;
    // The current user and message are kept; only the status changes to loading.
    AuthState loading = get();
    loading.status = AuthStatus::loading;
    setState(loading);
    bool done = false;
    try {
        // Within the trust window the cached profile is used, with a live fetch if none is cached.
        // A background fetch then checks the session with the server.
        if (co_await auth.hasValidSession()) {
            std::optional<UserProfile> user = co_await auth.getCachedProfile();
            if (!user)
                user = co_await auth.getProfile();
            if (self && user) {
                setState({AuthStatus::authenticated, user, std::nullopt, false});
                startDetached([](QPointer<AuthService> auth) -> QCoro::Task<void> {
                    if (auth)
                        co_await auth->fetchProfile();
                }(&auth));
                done = true;
            }
        } else if (self && co_await auth.hasRefreshToken()) {
            // Outside the trust window a refresh token is enough to try. fetchProfile refreshes
            // and fetches, and only a fetched profile signs the user in.
            const ProfileFetchResult fetched = co_await auth.fetchProfile();
            if (const auto *profile = std::get_if<ProfileFetched>(&fetched); self && profile) {
                setState({AuthStatus::authenticated, profile->user, std::nullopt, false});
                done = true;
            }
        }
    } catch (...) {
        logLine(QStringLiteral("Auth init failed (falling back to unauthenticated): ") + describe(std::current_exception()));
    }
    // Every path that did not sign in ends unauthenticated, keeping any error message already set,
    // such as the session-expired text.
    if (self && !done)
        setState({AuthStatus::unauthenticated, std::nullopt, get().errorMessage, false});
    loaded.complete(true);
}

QCoro::Task<std::optional<QString>> AuthNotifier::signInWithBrowser(bool signUp)
{
    QPointer<AuthNotifier> self = this;
    // The attempt number lets a cancelled result tell whether a newer sign-in started in the
    // meantime.
    const int attempt = ++m_attempts;
    AuthState waiting = get();
    waiting.status = AuthStatus::loading;
    waiting.waitingForBrowser = true;
    setState(waiting);
    const AuthResult result = co_await m_browser.startAuth(signUp);
    // After the notifier is gone, the code is still returned so the caller can react.
    if (!self)
        co_return result.code;
    if (result.isSuccess()) {
        setState({AuthStatus::authenticated, result.user, std::nullopt, false});
        co_return std::nullopt;
    }
    if (result.isCancelled()) {
        // A newer sign-in owns the state now.
        if (attempt == m_attempts)
            setState({AuthStatus::unauthenticated, std::nullopt, std::nullopt, false});
        co_return result.code;
    }
    // Any other failure shows as an error state carrying the result's message.
    setState({AuthStatus::error, std::nullopt, result.error, false});
    co_return result.code;
}

QCoro::Task<void> AuthNotifier::signOut()
{
    QPointer<AuthNotifier> self = this;
    co_await m_auth.logout();
    // Returns to the initial empty state whether or not the server release succeeded.
    if (self)
        setState(AuthState{});
}

QCoro::Task<ProfileRefreshOutcome> AuthNotifier::refreshProfile()
{
    const ProfileFetchResult result = co_await m_auth.fetchProfile();
    if (std::holds_alternative<ProfileFetched>(result))
        co_return ProfileRefreshOutcome::updated;
    if (std::holds_alternative<ProfileFetchSignedOut>(result))
        co_return ProfileRefreshOutcome::signedOut;
    co_return ProfileRefreshOutcome::offline;
}

QCoro::Task<void> AuthNotifier::cancelSignIn()
{
    co_await m_browser.cancel();
}

} // namespace corvane
