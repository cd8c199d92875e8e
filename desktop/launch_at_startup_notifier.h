#pragma once

#include "core/observable.h"

#include <QCoro/QCoroTask>

namespace corvane {

class LaunchAtLogin;
class PreferencesService;

// The value of launchAtStartupProvider: the "Launch on startup" choice, kept in the preferences
// and in the launch-at-login entry. UI thread only.
class LaunchAtStartupNotifier : public Observable {
    Q_OBJECT
public:
    // Neither is owned; either may be null (then that half is skipped). The value starts from the
    // preference (false without one).
    LaunchAtStartupNotifier(PreferencesService *preferences, LaunchAtLogin *launchAtLogin, QObject *parent = nullptr);

    bool value() const { return m_value; }
    // Sets the value, saves the preference, then writes or removes the entry. Throws when either
    // write fails.
    QCoro::Task<void> setEnabled(bool enabled);
    QCoro::Task<void> toggle();

private:
    PreferencesService *m_preferences;
    LaunchAtLogin *m_launchAtLogin;
    bool m_value;
};

} // namespace corvane
