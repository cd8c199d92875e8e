#pragma once

#include "dialogs/controls/action_button.h"

#include <QTimer>

#include <functional>

namespace corvane {

// The sparkle button beside the title field. Enabled when it has an action and no title is being
// generated; while generating it shows a small spinner and the tooltip "Generating title...".
// A click, Enter or Space while focused runs the action; Ctrl+Enter and Meta+Enter go on to the
// dialog. Takes focus only when enabled. UI thread only.
class GenerateTitleButton : public ActionButton {
    Q_OBJECT
public:
    explicit GenerateTitleButton(QWidget *parent = nullptr);

    void setAction(std::function<void()> action);
    void setGenerating(bool generating);
    bool isGenerating() const { return m_generating; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    std::function<void()> m_action;
    bool m_generating = false;
    QTimer m_spin;
    int m_angle = 0;
};

// The right-aligned "Enhance" button with a sparkle icon, enabled when it has an action. A click,
// Enter or Space while focused runs it; Ctrl+Enter and Meta+Enter go on to the dialog (so they
// save even while this button has focus). UI thread only.
class EnhanceButton : public ActionButton {
    Q_OBJECT
public:
    explicit EnhanceButton(QWidget *parent = nullptr);
    void setAction(std::function<void()> action);

private:
    std::function<void()> m_action;
};

} // namespace corvane
