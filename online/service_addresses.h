#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// Where the online services live. They belong to whoever runs Corvane, so each base address is a
// setting: an environment variable, else a key of the preferences INI file. A service whose
// address is not configured, or not acceptable, is off.
//
//   CORVANE_ACCOUNT_SERVICE_URL  / "account_service_url"   sign-in, telemetry and feedback
//   CORVANE_RELEASE_MANIFEST_URL / "release_manifest_url"  the release manifest (full address)
//
// Only https is accepted, except http to this machine (127.0.0.1, ::1, localhost) for
// development and tests: tokens and events never travel in the clear over a network.
class ServiceAddresses {
public:
    static constexpr char accountEnv[] = "CORVANE_ACCOUNT_SERVICE_URL";
    static constexpr char manifestEnv[] = "CORVANE_RELEASE_MANIFEST_URL";
    static constexpr char accountKey[] = "account_service_url";
    static constexpr char manifestKey[] = "release_manifest_url";

    // Nothing configured: every service is off.
    ServiceAddresses() = default;
    ServiceAddresses(std::optional<QUrl> account, std::optional<QUrl> manifest);

    // Reads the environment, then the INI file at `iniPath` (may be empty: environment only).
    // An address given but refused is logged once ("Service address ignored: ...").
    static ServiceAddresses load(const QString &iniPath);

    // None when the text is not an acceptable base address.
    static std::optional<QUrl> accept(const QString &text);

    const std::optional<QUrl> &accountService() const { return m_account; }
    const std::optional<QUrl> &releaseManifest() const { return m_manifest; }
    bool isAccountServiceOn() const { return m_account.has_value(); }
    bool isReleaseCheckOn() const { return m_manifest.has_value(); }

    // `path` ("/api/telemetry") on the account service; invalid when that service is off.
    QUrl accountEndpoint(const QString &path) const;

    // What the screens say while a service is off.
    static QString accountServiceOffText();
    static QString releaseCheckOffText();

private:
    std::optional<QUrl> m_account;
    std::optional<QUrl> m_manifest;
};

} // namespace corvane
