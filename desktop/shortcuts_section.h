#pragma once

#include "desktop/shortcut_capture_row.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;
class QPushButton;

namespace corvane {

class ShortcutController;

// The shortcuts part of settings: the hint, one capture row per action in their order, and
// "Restore defaults". Outcomes the user must hear of go through the notifier. UI thread only.
class ShortcutsSection : public QWidget {
    Q_OBJECT
public:
    static QString hintText();

    // `controller` (not owned) may be null: the rows show the defaults and nothing changes.
    ShortcutsSection(ShortcutController *controller, ShortcutNotifier notify, QWidget *parent = nullptr);

    ShortcutCaptureRow *row(ShortcutAction action) const;
    QPushButton *restoreDefaultsButton() const { return m_restore; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QPointer<ShortcutController> m_controller;
    ShortcutNotifier m_notify;
    QLabel *m_hint;
    std::array<ShortcutCaptureRow *, shortcutAction::all.size()> m_rows{};
    QPushButton *m_restore;
};

} // namespace corvane
