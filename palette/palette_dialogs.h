#pragma once

#include "palette/command_palette_state.h"
#include "palette/palette_views.h"

#include <QWidget>

class QKeyEvent;
class QLineEdit;

namespace corvane {

// Makes the dialog or view the palette shows in place of its main view, wired to the state's
// callbacks. Views whose screens come in a later version are named placeholders.
QWidget *createPaletteDialog(PaletteView view, CommandPaletteScreenState &state, const PaletteViews &views,
                             QWidget *parent);

// What the palette shows for feedback when nothing can send it.
void showFeedbackPlaceholder(QWidget *over);

// The folder dialogs, drawn inside the palette window over its list like the prompt dialogs (a
// separate window would take the keyboard focus away from the palette when it closes). Each
// covers its parent, takes the focus when shown and ends once with finished(accepted): Escape
// and "Cancel" end it unaccepted.
class FolderDialogPanel : public QWidget {
    Q_OBJECT
public:
    explicit FolderDialogPanel(QWidget *parent);
    // Covers the parent, shows on top and focuses the first control.
    void open();

signals:
    void finished(bool accepted);

protected:
    void finish(bool accepted);
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The control that takes the focus when the panel opens.
    QWidget *m_first = nullptr;

private:
    bool m_finished = false;
};

// "Rename folder": a field prefilled with the current name (at most 100 characters, Enter
// submits), "Cancel" and "Rename".
class RenameFolderDialog : public FolderDialogPanel {
    Q_OBJECT
public:
    RenameFolderDialog(const QString &currentName, QWidget *parent);
    QString name() const;

private:
    QLineEdit *m_field;
};

// Delete "<name>"? with "Cancel" and "Delete" (accepts).
class DeleteFolderDialog : public FolderDialogPanel {
    Q_OBJECT
public:
    DeleteFolderDialog(const QString &name, QWidget *parent);
};

} // namespace corvane
