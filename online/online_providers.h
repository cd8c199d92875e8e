#pragma once

#include "online/service_addresses.h"
#include "online/version_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace corvane {

class ApiClient;
class AuthProviders;
class FeedbackService;
class PreferencesService;
class TelemetryConsentNotifier;
class TelemetryService;

// The online services' observable values: the release check's two states and its operation, the
// telemetry service, the consent answer and the feedback service. Each is made on first read and
// lives as long as the group. UI thread only.
class OnlineProviders : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The build's version unless a test says otherwise.
        QString runningVersion;
        // Opens a download page; the default hands http(s) addresses to the desktop.
        std::function<bool(const QUrl &)> openUrl;
        // The 30 s telemetry tick; tests shorten it.
        int telemetryTickMs = 0;
        // The telemetry service claims its queue only when told to start (TelemetryService::start).
        bool deferTelemetryStart = false;
    };

    OnlineProviders(PreferencesService *preferences, ServiceAddresses addresses, QObject *parent = nullptr);
    OnlineProviders(PreferencesService *preferences, ServiceAddresses addresses, Options options,
                    QObject *parent = nullptr);
    ~OnlineProviders() override;

    const ServiceAddresses &addresses() const { return m_addresses; }
    PreferencesService *preferences() const { return m_preferences; }

    // httpClientProvider: the stamped client telemetry and feedback send through.
    ApiClient &httpClientProvider();
    TelemetryService &telemetryServiceProvider();
    // feedbackServiceProvider: posts to the account service's feedback endpoint (off with it)
    // with the access token of the signed-in account (auth()).
    FeedbackService &feedbackServiceProvider();
    // The one consent value of the process: the one given to useTelemetryConsent, else one of
    // this group's own. A refusal empties the telemetry queue.
    TelemetryConsentNotifier &telemetryConsentProvider();
    // The account: sign-in, tokens and authProvider. Null while no account service is configured.
    AuthProviders *auth();
    // Shares the application's consent value (the Settings row's and the onboarding page's) with
    // the banner and the telemetry service. Call before the first read of telemetryConsentProvider.
    void useTelemetryConsent(TelemetryConsentNotifier &consent);
    UpdateAvailableNotifier &updateAvailableProvider() { return m_updateAvailable; }
    UpdateRequiredNotifier &updateRequiredProvider() { return m_updateRequired; }
    QString runningVersionProvider() const { return m_options.runningVersion; }

    // versionCheckProvider: the check with its defaults (the configured manifest, 10 s).
    QCoro::Task<VersionCheckResult> checkVersion();

    // Applies a successful result: raises the update-required screen (true) or the banner.
    // `toastOver` (the manual check's screen) also gets the toasts.
    QCoro::Task<bool> applyVersionInfo(VersionInfo info, QPointer<QWidget> toastOver = {});

    // The "Check for Updates" action of Settings and About, with its toasts over `screen`.
    QCoro::Task<void> checkForUpdatesWithFeedback(QPointer<QWidget> screen);

    // Opens `url` when it can be opened; false otherwise.
    bool openDownloadPage(const QString &url);

private:
    PreferencesService *m_preferences;
    ServiceAddresses m_addresses;
    Options m_options;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<TelemetryService> m_telemetry;
    std::unique_ptr<FeedbackService> m_feedback;
    std::unique_ptr<TelemetryConsentNotifier> m_ownConsent;
    TelemetryConsentNotifier *m_consent = nullptr;
    std::unique_ptr<AuthProviders> m_auth;
    UpdateAvailableNotifier m_updateAvailable;
    UpdateRequiredNotifier m_updateRequired;
};

} // namespace corvane
