#pragma once

#include "settings/app_theme.h"

#include <QWidget>

namespace corvane {

class AppContainer;

// The root application: fills the window and chooses the screen to show (update required,
// model recovery, onboarding, palette). Only the palette's frame exists so far; the screens join
// as their subsystems land. It draws with the current look and follows theme changes.
class CorvaneApp : public QWidget {
    Q_OBJECT
public:
    CorvaneApp(AppContainer &container, QWidget *window);

    void applyLook(const ThemeLook &look);
    const ThemeLook &look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppContainer &m_container;
    ThemeLook m_look;
};

} // namespace corvane
