/*
 * Holds the overlay choice in memory and saves each flip through the preferences, when there are
 * any.
 */
#include "desktop/context_overlay_notifier.h"

#include "settings/preferences_service.h"

namespace corvane {

ContextOverlayNotifier::ContextOverlayNotifier(PreferencesService *preferences, QObject *parent)
    : Observable(parent), m_preferences(preferences), m_value(preferences ? preferences->isContextOverlayEnabled() : true)
{
}

QCoro::Task<void> ContextOverlayNotifier::toggle()
{
    // Readers see the new value before saving starts. If saving throws, the flipped value stays.
    m_value = !m_value;
    emit changed();
    if (m_preferences)
        co_await m_preferences->setContextOverlayEnabled(m_value);
}

} // namespace corvane
