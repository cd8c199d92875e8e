/*
 * Creates each settings observable on first request, parented to this object so Qt deletes it
 * along with this object; later calls return the same instance, so every caller shares one theme,
 * one consent and one account value.
 */
#include "settings/settings_providers.h"

#include "settings/telemetry_consent_notifier.h"
#include "settings/theme_notifier.h"

namespace corvane {

SettingsProviders::SettingsProviders(PreferencesService *preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
}

ThemeNotifier &SettingsProviders::themeProvider()
{
    if (!m_theme)
        m_theme = new ThemeNotifier(m_preferences, this);
    return *m_theme;
}

TelemetryConsentNotifier &SettingsProviders::telemetryConsentProvider()
{
    if (!m_consent)
        m_consent = new TelemetryConsentNotifier(m_preferences, this);
    return *m_consent;
}

AccountStateCell &SettingsProviders::authProvider()
{
    if (!m_account)
        m_account = new AccountStateCell(AccountState{}, this);
    return *m_account;
}

} // namespace corvane
