/*
 * Tracks the desktop's light or dark preference: it reads the application palette at construction,
 * re-reads it on each application palette change, and emits changed() only when the result flips.
 */
#include "settings/system_color_scheme.h"

#include <QEvent>
#include <QGuiApplication>

namespace corvane {

SystemColorScheme::SystemColorScheme(QObject *parent)
    : Observable(parent)
    , m_brightness(brightnessOf(QGuiApplication::palette()))
{
    // The palette-changed signal is deprecated in Qt 6; the event reaches the application object.
    qApp->installEventFilter(this);
}

ThemeBrightness SystemColorScheme::brightnessOf(const QPalette &palette)
{
    const int window = palette.color(QPalette::Active, QPalette::Window).lightness();
    const int text = palette.color(QPalette::Active, QPalette::WindowText).lightness();
    // Compares HSL lightness (0 to 255): a window of 30 and text of 220 give dark; equal values
    // give light.
    return window < text ? ThemeBrightness::dark : ThemeBrightness::light;
}

bool SystemColorScheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        const ThemeBrightness now = brightnessOf(QGuiApplication::palette());
        if (now != m_brightness) {
            m_brightness = now;
            emit changed();
        }
    }
    // The filter only watches; the event goes on to its usual handling.
    return Observable::eventFilter(watched, event);
}

} // namespace corvane
