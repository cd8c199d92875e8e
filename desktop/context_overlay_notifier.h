#pragma once

#include "core/observable.h"

#include <QCoro/QCoroTask>

namespace corvane {

class PreferencesService;

// The value of contextOverlayProvider: the user's "Show while selecting text" choice. It does not
// start or stop the overlay itself (the caller does that). UI thread only.
class ContextOverlayNotifier : public Observable {
    Q_OBJECT
public:
    // preferences may be null: the choice then starts on and is not saved. Not owned.
    explicit ContextOverlayNotifier(PreferencesService *preferences, QObject *parent = nullptr);

    bool value() const { return m_value; }
    // Flips the value (readers are told at once), then saves it; throws when saving fails.
    QCoro::Task<void> toggle();

private:
    PreferencesService *m_preferences;
    bool m_value;
};

} // namespace corvane
