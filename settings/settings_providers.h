#pragma once

#include "settings/account_state.h"

#include <QObject>

namespace corvane {

class PreferencesService;
class TelemetryConsentNotifier;
class ThemeNotifier;

// The observable values of the settings subsystem, each made on first read and owned here.
// UI thread only.
class SettingsProviders : public QObject {
    Q_OBJECT
public:
    // preferences may be null (no persistence). Not owned; must outlive this object.
    explicit SettingsProviders(PreferencesService *preferences, QObject *parent = nullptr);

    ThemeNotifier &themeProvider();
    TelemetryConsentNotifier &telemetryConsentProvider();
    // Signed out until an account service fills it.
    AccountStateCell &authProvider();

private:
    PreferencesService *m_preferences;
    ThemeNotifier *m_theme = nullptr; // children of this object once made
    TelemetryConsentNotifier *m_consent = nullptr;
    AccountStateCell *m_account = nullptr;
};

} // namespace corvane
