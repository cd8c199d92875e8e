#pragma once

#include "core/observable.h"
#include "settings/app_theme_option.h"

#include <QPalette>

namespace corvane {

// The desktop's light or dark preference, told by the application palette that the platform
// theme supplies (Qt 6.4 has no colour-scheme query). Re-read whenever the application palette
// changes, e.g. when the desktop switches between light and dark.
//
// Because it reads the application palette, looks must be applied with applyToApplication (which
// leaves that palette alone), never with QApplication::setPalette(palette) for the whole
// application, or it would read back the chosen theme instead of the desktop's.
// UI thread only; needs a QGuiApplication.
class SystemColorScheme : public Observable {
    Q_OBJECT
public:
    explicit SystemColorScheme(QObject *parent = nullptr);

    ThemeBrightness brightness() const { return m_brightness; }

    // Dark when the window colour is darker than the text on it.
    static ThemeBrightness brightnessOf(const QPalette &palette);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ThemeBrightness m_brightness;
};

} // namespace corvane
