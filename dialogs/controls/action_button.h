#pragma once

#include "dialogs/controls/icons.h"

#include <QAbstractButton>

#include <optional>

namespace corvane {

// A button with an icon and a label, drawn in the look's colours. It takes keyboard focus, shows
// a focus ring while it has it, and activates on a click or, while focused, on a key-down of
// Enter with neither Ctrl nor Meta held (so Ctrl+Enter reaches the dialog's own shortcut) or of
// Space. Every other key goes on to the parent. Used by the prompt dialogs, the enhancement
// dialog and the Settings and About screens. UI thread only.
class ActionButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind {
        secondary,   // outlined, the look's button colours
        primary,     // filled with the main text colour, label in the surface colour
        destructive, // outlined, red label and icon
        danger,      // filled red, white label: the confirming button of a destructive step
        text,        // no fill or outline until hovered or focused (header and label-row buttons)
    };

    ActionButton(std::optional<Icon> icon, const QString &label, Kind kind = Kind::secondary,
                 QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    std::optional<Icon> iconRole() const { return m_icon; }
    void setIconRole(std::optional<Icon> icon);
    // Stretch to the width the layout gives instead of hugging the label.
    void setFullWidth(bool fullWidth);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::optional<Icon> m_icon;
    Kind m_kind;
    bool m_hovered = false;
    bool m_fullWidth = false;
};

} // namespace corvane
