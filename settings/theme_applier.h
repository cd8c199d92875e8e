#pragma once

#include "settings/app_theme.h"

#include <QObject>
#include <QVariantAnimation>

#include <functional>

namespace corvane {

// Keeps the chosen look in effect for the whole application and moves between looks.
//
// Qt drops every per-class palette whenever the application palette changes (a desktop theme
// switch, a platform palette update, any QApplication::setPalette for the whole application),
// which would leave the widgets in the desktop's colours until the next theme choice. The applier
// puts the look on screen back after each such change, whatever caused it.
//
// The first look given is applied at once, so start-up pays for nothing but one application.
// A later one cross-fades from the look on screen: every colour role moves to the new one over
// transitionMs, one application per animation frame. With no window on screen there is nothing
// to watch, and the new look is applied at once.
//
// UI thread only; needs a QApplication.
class ThemeApplier : public QObject {
    Q_OBJECT
public:
    // Puts one look, or one frame of a cross-fade, into effect.
    using Sink = std::function<void(const ThemeLook &)>;

    static constexpr int transitionMs = 200;

    explicit ThemeApplier(Sink apply = applyToApplication, QObject *parent = nullptr);
    ~ThemeApplier() override;

    void setLook(const ThemeLook &look);

    // The look last given to setLook.
    const ThemeLook &look() const { return m_target; }
    // The look in effect now: a frame of the cross-fade while one runs.
    const ThemeLook &shown() const { return m_shown; }
    // The cross-fade: its value runs from 0 (the old look) to 1 (the new one). Tests step it
    // with pause() and setCurrentTime().
    QVariantAnimation &transition() { return m_transition; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(const ThemeLook &look);
    void showFrame(qreal t);

    Sink m_apply;
    ThemeLook m_from;
    ThemeLook m_target;
    ThemeLook m_shown;
    bool m_hasLook = false;
    // Set while our own application runs: its per-class palette notice is not a desktop change.
    bool m_applying = false;
    QVariantAnimation m_transition;
};

} // namespace corvane
