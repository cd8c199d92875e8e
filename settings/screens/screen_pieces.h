#pragma once

#include "dialogs/controls/icons.h"
#include "settings/app_theme_option.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>

#include <functional>

namespace corvane {

class ActionButton;
class ThemedLabel;

// The pieces the Settings, About and onboarding screens share. All draw with the current look's
// colour roles and follow look changes. UI thread only.
namespace screen_pieces {

// An on/off switch (a 36 × 20 track): the track in the accent colour when on and in the border
// colour when off, the knob in the surface colour. Takes focus; Space toggles it. While focused it
// shows a 2-pixel ring in the accent colour, like the buttons, with a gap around the track so the
// ring stays visible against an accent-coloured track.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {44, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// A section title: 11 px semibold, letter spacing 0.5, in the tertiary text colour.
ThemedLabel *sectionHeader(const QString &title, QWidget *parent);

// A 13 px label on the left and `control` on the right, space between. Returns the row.
QWidget *settingsRow(const QString &label, QWidget *control, QWidget *parent);

// A label on the left and a selectable value in the tertiary text colour on the right.
QWidget *aboutRow(const QString &label, const QString &value, QWidget *parent);

// The drop-down of the five themes in their display order, 28 pixels high, calling `chosen`
// with the option picked.
class ThemeDropdown : public QComboBox {
    Q_OBJECT
public:
    ThemeDropdown(AppThemeOption current, std::function<void(AppThemeOption)> chosen, QWidget *parent = nullptr);
    void setCurrent(AppThemeOption option);
    AppThemeOption current() const;

private:
    void applyStyle();
};

// The application icon at `size` pixels with rounded corners; a neutral placeholder icon in the
// tertiary text colour when the picture cannot be loaded.
class BrandIcon : public QWidget {
public:
    BrandIcon(int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A title bar with an icon, a title and a close button ("Close (Esc)"), a border below.
QWidget *titleBar(Icon icon, const QString &title, std::function<void()> onClose, QWidget *parent);

// A footer with the hint "Esc" "Close" at the right, a border above.
QWidget *closeFooter(std::function<void()> onClose, QWidget *parent);

} // namespace screen_pieces
} // namespace corvane
