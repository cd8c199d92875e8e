#pragma once

#include "core/observable.h"
#include "settings/app_theme_option.h"

#include <QCoro/QCoroTask>

namespace corvane {

class PreferencesService;

// The chosen theme option (the value behind themeProvider). UI thread only.
class ThemeNotifier : public Observable {
    Q_OBJECT
public:
    // preferences may be null: the theme then starts at system and choices are not saved.
    // Not owned; must outlive this object.
    explicit ThemeNotifier(PreferencesService *preferences, QObject *parent = nullptr);

    AppThemeOption theme() const { return m_theme; }

    // Readers see the new option at once (changed() when it differs); the returned task
    // completes once it is stored and throws when storing fails.
    QCoro::Task<void> setTheme(AppThemeOption option);

private:
    PreferencesService *m_preferences;
    AppThemeOption m_theme;
};

} // namespace corvane
