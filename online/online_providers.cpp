/*
 * Builds the online services on first use and wires them together. One ApiClient is made on first
 * read and handed to the telemetry and feedback services. Feedback takes its token from the
 * account when one exists at its creation. Whichever consent notifier is in use gets a refusal
 * hook that empties the telemetry queue. The release check runs through VersionService; applying
 * its result raises the update-required screen, the banner or a toast, and tracks and awaits a
 * telemetry event when the screen or banner reports it was shown. The destructor clears the hook
 * and drops the client's users in a fixed order.
 */
#include "online/online_providers.h"

#include "core/build_info.h"
#include "core/log.h"
#include "dialogs/toast.h"
#include "online/api_client.h"
#include "online/auth_providers.h"
#include "online/feedback_service.h"
#include "online/telemetry_service.h"
#include "settings/preferences_service.h"
#include "settings/telemetry_consent_notifier.h"

#include <QDesktopServices>
#include <QWidget>

namespace corvane {

OnlineProviders::OnlineProviders(PreferencesService *preferences, ServiceAddresses addresses, QObject *parent)
    : OnlineProviders(preferences, std::move(addresses), Options{}, parent)
{
}

OnlineProviders::OnlineProviders(PreferencesService *preferences, ServiceAddresses addresses, Options options,
                                 QObject *parent)
    : QObject(parent), m_preferences(preferences), m_addresses(std::move(addresses)), m_options(std::move(options))
{
    // An empty version means none was given, so the build's own version fills it.
    if (m_options.runningVersion.isEmpty())
        m_options.runningVersion = QString::fromLatin1(build::version);
    // Without a given opener, pages go to the desktop's handler; openDownloadPage checks the
    // address before either opener is called.
    if (!m_options.openUrl) {
        m_options.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    }
}

OnlineProviders::~OnlineProviders()
{
    // The consent notifier's refusal hook and the services hold the client; all go before it.
    if (m_consent)
        m_consent->setOnRefused({});
    m_ownConsent.reset();
    m_telemetry.reset();
    // Resetting feedback here also drops its token source, which holds a raw pointer into m_auth;
    // m_auth is declared later, so the default order would otherwise destroy it first.
    m_feedback.reset();
}

AuthProviders *OnlineProviders::auth()
{
    // Stays null for good when either is missing: the addresses and the preferences pointer are
    // only set at construction.
    if (!m_auth && m_addresses.isAccountServiceOn() && m_preferences)
        m_auth = std::make_unique<AuthProviders>(m_preferences->filePath(), *m_addresses.accountService());
    return m_auth.get();
}

ApiClient &OnlineProviders::httpClientProvider()
{
    if (!m_client)
        m_client = std::make_unique<ApiClient>();
    return *m_client;
}

TelemetryService &OnlineProviders::telemetryServiceProvider()
{
    if (!m_telemetry) {
        TelemetryService::Options options;
        // A tick of 0 or less keeps the service's own default.
        if (m_options.telemetryTickMs > 0)
            options.tickMs = m_options.telemetryTickMs;
        options.deferStart = m_options.deferTelemetryStart;
        // When the account service is off, the endpoint is an invalid URL, and the service is
        // still made with it.
        m_telemetry = std::make_unique<TelemetryService>(
            m_preferences, &httpClientProvider(), m_addresses.accountEndpoint(QStringLiteral("/api/telemetry")),
            options);
    }
    return *m_telemetry;
}

FeedbackService &OnlineProviders::feedbackServiceProvider()
{
    if (!m_feedback) {
        // The token source is attached only here, at creation, so a feedback service made while
        // auth() is null never gets one.
        m_feedback = std::make_unique<FeedbackService>(&httpClientProvider(),
                                                       m_addresses.accountEndpoint(QStringLiteral("/api/feedback")));
        // Feedback goes as the signed-in account; the account lives as long as this group.
        if (AuthProviders *account = auth())
            m_feedback->setAccessTokenSource([account] { return account->authService().getAccessToken(); });
    }
    return *m_feedback;
}

TelemetryConsentNotifier &OnlineProviders::telemetryConsentProvider()
{
    if (!m_consent) {
        // The own notifier is registered through useTelemetryConsent, which sets m_consent; a
        // later outside notifier replaces it as m_consent, but m_ownConsent lives on until
        // destruction.
        m_ownConsent = std::make_unique<TelemetryConsentNotifier>(m_preferences);
        useTelemetryConsent(*m_ownConsent);
    }
    return *m_consent;
}

void OnlineProviders::useTelemetryConsent(TelemetryConsentNotifier &consent)
{
    // A replaced notifier loses its hook, so it no longer clears this group's queue; passing the
    // same notifier again just sets the hook again.
    if (m_consent && m_consent != &consent)
        m_consent->setOnRefused({});
    m_consent = &consent;
    // Reading the provider creates the service if needed, so the hook's raw pointer always has a
    // target; the destructor clears the hook before the service goes.
    TelemetryService *telemetry = &telemetryServiceProvider();
    m_consent->setOnRefused([telemetry] { return telemetry->clearQueue(); });
}

QCoro::Task<VersionCheckResult> OnlineProviders::checkVersion()
{
    return VersionService::checkVersion(m_addresses.releaseManifest());
}

bool OnlineProviders::openDownloadPage(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // Only web pages: a manifest must not be able to start a program or open a local file.
    if (!address.isValid() || address.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return false;
    return m_options.openUrl(address);
}

QCoro::Task<bool> OnlineProviders::applyVersionInfo(VersionInfo info, QPointer<QWidget> toastOver)
{
    const QString current = m_options.runningVersion;
    TelemetryService &telemetry = telemetryServiceProvider();
    // Required wins over available: below the minimum, the call returns true and shows no toast,
    // even for a manual check.
    if (VersionService::isUpdateRequired(current, info.minimumVersion)) {
        if (m_updateRequired.showUpdateRequired(current, info.minimumVersion, info.downloadPageUrl)) {
            telemetry.track(QStringLiteral("update_required_shown"),
                            {{QStringLiteral("current_version"), current},
                             {QStringLiteral("minimum_version"), info.minimumVersion}});
            co_await telemetry.writeChain();
        }
        logLine(QStringLiteral("Update required: ") + current + QStringLiteral(" < ") + info.minimumVersion);
        co_return true;
    }
    // A negative comparison means the running version is older, e.g. 1.2.0 against latest 1.3.0;
    // an equal or newer version falls through to the up-to-date toast.
    if (VersionService::compareVersions(current, info.latestVersion) < 0) {
        const bool changed = m_updateAvailable.showUpdateAvailable(info.downloadPageUrl, info.latestVersion);
        // On a manual check the toast shows every time, even when the banner did not change; only
        // a change is tracked and awaited.
        if (changed)
            telemetry.track(QStringLiteral("update_banner_shown"),
                            {{QStringLiteral("current_version"), current},
                             {QStringLiteral("latest_version"), info.latestVersion}});
        if (toastOver)
            Toast::showInfo(toastOver->window(), QStringLiteral("Update available: ") + info.latestVersion);
        if (changed)
            co_await telemetry.writeChain();
        logLine(QStringLiteral("Update available: ") + info.latestVersion + QStringLiteral(" > ") + current);
        co_return false;
    }
    // Reached when the running version is at or past the latest; only a manual check (a non-null
    // toastOver) hears about it.
    if (toastOver)
        Toast::showInfo(toastOver->window(), QStringLiteral("You are on the latest version (") + current
                                                 + QLatin1Char(')'));
    co_return false;
}

QCoro::Task<void> OnlineProviders::checkForUpdatesWithFeedback(QPointer<QWidget> screen)
{
    // With the release check off, no request is made; only a manual caller is told.
    if (!m_addresses.isReleaseCheckOn()) {
        if (screen)
            Toast::showInfo(screen->window(), ServiceAddresses::releaseCheckOffText());
        co_return;
    }
    // Either this group or the screen can go away while the check is awaited; a hidden screen also
    // ends the call silently.
    QPointer<OnlineProviders> self = this;
    const VersionCheckResult result = co_await checkVersion();
    if (!self || !screen || !screen->isVisible())
        co_return;
    // Every error gets the same fixed message; its detail is not shown.
    if (const auto *error = std::get_if<VersionCheckError>(&result)) {
        Q_UNUSED(error);
        Toast::showError(screen->window(), QStringLiteral("Unable to check for updates right now"));
        co_return;
    }
    // The bool is dropped here: the screen, banner or toast raised inside is the answer.
    co_await applyVersionInfo(std::get<VersionCheckSuccess>(result).info, screen);
}

} // namespace corvane
