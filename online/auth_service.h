#pragma once

#include "core/observable.h"
#include "online/one_shot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class ApiClient;
class LoopbackListener;
class SecureStore;

struct AuthTokens {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;

    // None unless "accessToken", "refreshToken" and "expiresAt" are strings and the last is an
    // ISO 8601 time.
    static std::optional<AuthTokens> fromJson(const nlohmann::ordered_json &json);
};

struct UserProfile {
    QString id;
    QString email;
    bool operator==(const UserProfile &) const = default;

    // "id" may be a string or a number (written as decimal text); "email" must be a string.
    static std::optional<UserProfile> fromJson(const nlohmann::ordered_json &json);
};

struct AuthResult {
    std::optional<UserProfile> user;
    std::optional<AuthTokens> tokens;
    std::optional<QString> error;
    std::optional<QString> code;
    std::optional<nlohmann::ordered_json> details;

    bool isSuccess() const { return user && tokens; }
    bool isCancelled() const { return code == QLatin1String("sign_in_cancelled"); }
    static AuthResult failure(QString error, std::optional<QString> code = std::nullopt);
    static AuthResult cancelled();
};

enum class AuthStatus { unauthenticated, loading, authenticated, error };

struct AuthState {
    AuthStatus status = AuthStatus::unauthenticated;
    std::optional<UserProfile> user;
    std::optional<QString> errorMessage;
    bool waitingForBrowser = false;
    bool operator==(const AuthState &) const = default;
};

struct ProfileFetched {
    UserProfile user;
};
struct ProfileFetchOffline {};
struct ProfileFetchSignedOut {};
using ProfileFetchResult = std::variant<ProfileFetched, ProfileFetchOffline, ProfileFetchSignedOut>;
enum class ProfileRefreshOutcome { offline, signedOut, updated };

// Owns the account tokens and every request to the account service.
//
// Tokens and the profile live in the secure store. What this run stored or read is also kept in
// memory, so a keyring that is missing, locked or hung costs only the session's survival past
// this run: the user stays signed in until the program ends, and is told (secureStoreNotice).
// Secrets are never logged, shown or written anywhere else. UI thread only.
class AuthService : public QObject {
    Q_OBJECT
public:
    static constexpr char accessTokenKey[] = "auth_access_token";
    static constexpr char refreshTokenKey[] = "auth_refresh_token";
    static constexpr char expiresAtKey[] = "auth_token_expires_at";
    static constexpr char issuedAtKey[] = "auth_token_issued_at";
    static constexpr char profileKey[] = "auth_user_profile";
    static constexpr char deviceIdKey[] = "auth_device_id";
    static constexpr char migratedKey[] = "auth_migrated_to_secure";
    static constexpr qint64 sessionTrustSecs = 7 * 24 * 3600;
    static constexpr int requestTimeoutMs = 30000;
    // Answers larger than this are not read as tokens or profiles.
    static constexpr qint64 maxAnswerBytes = 256 * 1024;

    // `iniPath`: the preferences file, for the device identifier, the migration flag and the
    // keys an earlier layout kept there. `base`: the account service. `store` is not owned.
    AuthService(QString iniPath, QUrl base, SecureStore *store, QObject *parent = nullptr);
    ~AuthService() override;

    QUrl base() const { return m_base; }
    // `path` on the account service.
    QUrl endpoint(const QString &path) const;
    ApiClient &client() { return *m_client; }

    // The current local time; tests move it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    QCoro::Task<AuthResult> exchangeCode(QString code, QString codeVerifier, std::function<bool()> mayStore = {});
    QCoro::Task<AuthResult> refreshToken();
    QCoro::Task<std::optional<QString>> getAccessToken();
    QCoro::Task<ProfileFetchResult> fetchProfile();
    QCoro::Task<std::optional<UserProfile>> getProfile();
    QCoro::Task<std::optional<UserProfile>> getCachedProfile();
    QCoro::Task<bool> hasValidSession();
    QCoro::Task<bool> hasRefreshToken();
    QCoro::Task<void> logout();
    QCoro::Task<void> clearTokens();
    // Releases this device on the server with `accessToken`; the outcome is ignored.
    QCoro::Task<void> releaseDevice(QString accessToken);
    QString deviceId();

    Cell<bool> &sessionExpired() { return m_sessionExpired; }
    // Empty while the keyring works; otherwise what the user is told about it.
    Cell<QString> &secureStoreNotice() { return m_storeNotice; }

    static QString sessionOnlyText();

    // Ends once every keyring write started so far has ended (stored, refused or given up).
    QCoro::Task<void> whenWritesSettled();

    // Reading the account service's answers (any bytes: none unless every value is there with
    // its type). A token answer: the tokens, the user, and the user object as it came.
    struct TokenAnswer {
        AuthTokens tokens;
        UserProfile user;
        QString userJson;
    };
    static std::optional<TokenAnswer> readTokenAnswer(const QByteArray &body);
    static std::optional<UserProfile> readProfile(const QByteArray &body);

signals:
    // _profileUpdates: every newly recorded profile.
    void profileUpdated(const corvane::UserProfile &user);
    void writesSettled();

private:
    struct Reply {
        int status = 0;
        QByteArray body;
        bool networkError = false;
        QString errorText;
    };

    QCoro::Task<void> migrateToSecureStorage();
    QCoro::Task<std::optional<QString>> readSecret(QString key);
    void writeSecrets(QList<QPair<QString, QString>> values, QString failurePrefix);
    QCoro::Task<void> removeSecret(QString key);
    void noteStoreFailure();
    void storeTokens(AuthTokens tokens, QString profileJson);
    QCoro::Task<AuthResult> handleAuthResponse(Reply reply, std::function<bool()> mayStore);
    QCoro::Task<AuthResult> refreshTokenInner();
    QCoro::Task<Reply> send(QString path, QByteArray verb, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers);

    QString m_iniPath;
    QUrl m_base;
    SecureStore *m_store;
    std::unique_ptr<ApiClient> m_client;
    // What this run knows of each key: its value, or none once removed. Read before the keyring.
    QHash<QString, std::optional<QString>> m_known;
    Cell<bool> m_sessionExpired{false};
    Cell<QString> m_storeNotice;
    int m_pendingWrites = 0;
    std::shared_ptr<OneShot<AuthResult>> m_refresh;
};

// The browser round trip of the sign-in: PKCE values, the loopback listener, the login page,
// the callback and the code exchange. At most one attempt is current. UI thread only.
class BrowserAuthService : public QObject {
    Q_OBJECT
public:
    static constexpr int callbackTimeoutMs = 300 * 1000;

    explicit BrowserAuthService(AuthService &auth, QObject *parent = nullptr);
    ~BrowserAuthService() override;

    // Replaceable: the code exchange (AuthService's by default), the URL opener (the desktop's
    // default browser), and the window's always-on-top switch (nothing by default).
    std::function<QCoro::Task<AuthResult>(QString code, QString verifier, std::function<bool()> mayStore)> exchangeCode;
    std::function<bool(const QUrl &)> openBrowser;
    std::function<QCoro::Task<void>(bool onTop)> setAlwaysOnTop;
    int callbackTimeout = callbackTimeoutMs;

    QCoro::Task<AuthResult> startAuth(bool signUp);
    QCoro::Task<void> cancel();
    QUrl buildLoginUrl(const QString &challenge, const QString &redirectUri, bool signUp, const QString &state) const;

    // The listener of the current attempt (tests); null when none listens.
    LoopbackListener *currentListener() const;

private:
    struct Attempt;
    QCoro::Task<void> runAttempt(std::shared_ptr<Attempt> attempt, bool signUp);
    QCoro::Task<AuthResult> run(std::shared_ptr<Attempt> attempt, bool signUp);
    QCoro::Task<void> abandon(std::shared_ptr<Attempt> attempt);

    AuthService &m_auth;
    std::shared_ptr<Attempt> m_current;
};

// authProvider: the account state the screens show. Starts its start-up load when made.
class AuthNotifier : public Cell<AuthState> {
public:
    static constexpr int profileRefreshMs = 43200 * 1000;

    // `loadNow` false: the start-up load waits for startLoad() (the shell starts it after the
    // first frame, so the keyring's first D-Bus round trips never delay it).
    AuthNotifier(AuthService &auth, BrowserAuthService &browser, QObject *parent = nullptr, bool loadNow = true);
    ~AuthNotifier() override;

    // Starts the start-up load unless it has started already.
    void startLoad();

    // Ends when the start-up load has.
    QCoro::Task<bool> loaded() const { return m_loaded.wait(); }
    // The result's code, or none on success.
    QCoro::Task<std::optional<QString>> signInWithBrowser(bool signUp = false);
    QCoro::Task<void> signOut();
    QCoro::Task<ProfileRefreshOutcome> refreshProfile();
    QCoro::Task<void> cancelSignIn();

    AuthService &service() { return m_auth; }
    BrowserAuthService &browser() { return m_browser; }

private:
    QCoro::Task<void> load();
    void setState(AuthState state);

    AuthService &m_auth;
    BrowserAuthService &m_browser;
    QTimer m_refreshTimer;
    OneShot<bool> m_loaded;
    int m_attempts = 0;
    bool m_disposed = false;
    bool m_loadStarted = false;
};

} // namespace corvane
