#pragma once

#include "palette/command_palette_state.h"
#include "palette/palette_views.h"

#include <QDialog>

class QLineEdit;

namespace corvane {

// Makes the dialog or view the palette shows in place of its main view, wired to the state's
// callbacks. Views whose screens come in a later version are named placeholders.
QWidget *createPaletteDialog(PaletteView view, CommandPaletteScreenState &state, const PaletteViews &views,
                             QWidget *parent);

// The feedback dialog opened from the tray; a placeholder until feedback can be sent.
void showFeedbackPlaceholder(QWidget *over);

// "Rename folder": a field prefilled with the current name (at most 100 characters, Enter
// submits), "Cancel" and "Rename".
class RenameFolderDialog : public QDialog {
    Q_OBJECT
public:
    RenameFolderDialog(const QString &currentName, QWidget *parent);
    QString name() const;

private:
    QLineEdit *m_field;
};

// Delete "<name>"? with "Cancel" and "Delete" (accepts).
class DeleteFolderDialog : public QDialog {
    Q_OBJECT
public:
    DeleteFolderDialog(const QString &name, QWidget *parent);
};

} // namespace corvane
