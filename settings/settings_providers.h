#pragma once

#include <QObject>

namespace corvane {

class PreferencesService;
class ThemeNotifier;

// The observable values of the settings subsystem, each made on first read and owned here.
// UI thread only.
class SettingsProviders : public QObject {
    Q_OBJECT
public:
    // preferences may be null (no persistence). Not owned; must outlive this object.
    explicit SettingsProviders(PreferencesService *preferences, QObject *parent = nullptr);

    ThemeNotifier &themeProvider();

private:
    PreferencesService *m_preferences;
    ThemeNotifier *m_theme = nullptr; // child of this object once made
};

} // namespace corvane
