#pragma once

#include "online/auth_service.h"
#include "settings/account_state.h"

#include <QObject>
#include <QUrl>

#include <memory>

namespace corvane {

class SecureStore;

// The account's observable values and services, made only when an account service is
// configured: the secure store, AuthService, BrowserAuthService and authProvider (AuthNotifier,
// whose start-up load begins when it is made). UI thread only.
class AuthProviders : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The keyring by default (qtkeychain, with its time limit).
        std::unique_ptr<SecureStore> store;
        // The desktop's default browser by default.
        std::function<bool(const QUrl &)> openBrowser;
    };

    AuthProviders(QString iniPath, QUrl accountService, QObject *parent = nullptr);
    AuthProviders(QString iniPath, QUrl accountService, Options options, QObject *parent = nullptr);
    ~AuthProviders() override;

    AuthService &authService() { return *m_service; }
    BrowserAuthService &browserAuthService() { return *m_browser; }
    AuthNotifier &authProvider();
    // Starts the account's start-up load (reading the keyring); until then the state is the
    // initial one, signed out.
    void startLoading() { authProvider().startLoad(); }

    // Keeps `cell` (what Settings and onboarding read) in step with the account state.
    void publishTo(AccountStateCell &cell);
    static AccountState accountStateOf(const AuthState &state);

private:
    std::unique_ptr<SecureStore> m_store;
    std::unique_ptr<AuthService> m_service;
    std::unique_ptr<BrowserAuthService> m_browser;
    std::unique_ptr<AuthNotifier> m_notifier;
};

} // namespace corvane
