/*
 * Owns the account's object graph and builds it in dependency order: the secure store, then
 * AuthService over the store, then BrowserAuthService over the service, and the notifier lazily on
 * first request. The destructor tears these down in reverse, so no object outlives what it points
 * to. accountStateOf maps the notifier's AuthState onto the AccountState the settings side reads,
 * and publishTo keeps a cell in step with it.
 */
#include "online/auth_providers.h"

#include "online/secure_store.h"

namespace corvane {

AuthProviders::AuthProviders(QString iniPath, QUrl accountService, QObject *parent)
    : AuthProviders(std::move(iniPath), std::move(accountService), Options{}, parent)
{
}

AuthProviders::AuthProviders(QString iniPath, QUrl accountService, Options options, QObject *parent)
    : QObject(parent), m_store(std::move(options.store))
{
    // An empty store in the options falls back to the keyring store. The service only gets a raw
    // pointer, so m_store must outlive it, which the destructor's reset order ensures.
    if (!m_store)
        m_store = std::make_unique<KeychainStore>();
    m_service = std::make_unique<AuthService>(std::move(iniPath), std::move(accountService), m_store.get());
    m_browser = std::make_unique<BrowserAuthService>(*m_service);
    // Only a non-empty function replaces the browser service's default opener.
    if (options.openBrowser)
        m_browser->openBrowser = std::move(options.openBrowser);
}

AuthProviders::~AuthProviders()
{
    // The notifier and the browser round trip use the service; the service uses the store.
    m_notifier.reset();
    m_browser.reset();
    m_service.reset();
}

AuthNotifier &AuthProviders::authProvider()
{
    // The notifier is built with loadNow false, so making it reads nothing from the keyring. The
    // start-up load waits for startLoading.
    if (!m_notifier)
        m_notifier = std::make_unique<AuthNotifier>(*m_service, *m_browser, nullptr, false);
    return *m_notifier;
}

AccountState AuthProviders::accountStateOf(const AuthState &state)
{
    AccountState account;
    switch (state.status) {
    case AuthStatus::unauthenticated: account.status = AccountState::Status::signedOut; break;
    case AuthStatus::loading: account.status = AccountState::Status::loading; break;
    case AuthStatus::authenticated: account.status = AccountState::Status::signedIn; break;
    case AuthStatus::error: account.status = AccountState::Status::error; break;
    }
    // A missing user leaves the email at AccountState's default. A missing error message becomes
    // an empty string.
    if (state.user)
        account.email = state.user->email;
    account.message = state.errorMessage.value_or(QString());
    account.waitingForBrowser = state.waitingForBrowser;
    return account;
}

void AuthProviders::publishTo(AccountStateCell &cell)
{
    AuthNotifier &notifier = authProvider();
    // The cell is the connection's context object, so the connection is dropped when the cell is
    // destroyed. The lambda's references are only used while both still exist.
    const auto publish = [&cell, &notifier] { cell.set(accountStateOf(notifier.get())); };
    connect(&notifier, &Observable::changed, &cell, publish);
    // Publishes once straight away, so the cell holds the current state before any change signal
    // arrives.
    publish();
}

} // namespace corvane
