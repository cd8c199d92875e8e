#pragma once

#include "dialogs/controls/action_button.h"
#include "library/import_export_service.h"

#include <QTimer>
#include <QWidget>

#include <functional>

namespace corvane {

// The full-width button of the import and export dialogs: while busy it shows a turning
// spinner and its busy label and is disabled. UI thread only.
class BusyButton : public ActionButton {
    Q_OBJECT
public:
    BusyButton(const QString &label, const QString &busyLabel, QWidget *parent = nullptr);
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_busyLabel;
    bool m_busy = false;
    int m_angle = 0;
    QTimer m_spin;
};

// The header shared by the import and export dialogs: a back arrow at the left, the title, a
// close icon at the right; both icons run onClose. Parented to owner.
QWidget *libraryFileHeader(const QString &title, QWidget *owner, std::function<void()> onClose);

// The import dialog, shown inside the palette window in place of its list: the three duplicate
// modes as a single-choice list and "Import from Markdown". The import runs through the service
// (which shows the open dialog); on success a toast with the result message, then onImported,
// then the dialog closes; on a failure other than a cancelled file dialog an error toast, and
// the dialog stays. One import at a time. Escape and the header's two icons close it; it takes
// the keyboard focus when first shown. A result arriving after the dialog closed is dropped.
// UI thread only; the service is not owned and must outlive the dialog.
class ImportModal : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // Closes the dialog (the palette hides and deletes it).
        std::function<void()> onClose;
        // After a successful import, before the dialog closes: the palette has the prompt and
        // folder lists reload. May be empty.
        std::function<void(const ImportResult &)> onImported;
    };

    ImportModal(ImportExportService &service, Actions actions, QWidget *parent = nullptr);
    ~ImportModal() override;

    ImportMode mode() const { return m_mode; }
    void setMode(ImportMode mode);
    bool isBusy() const;
    // What "Import from Markdown" does; nothing while an import runs.
    void startImport();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void close();

    ImportExportService &m_service;
    Actions m_actions;
    ImportMode m_mode = ImportMode::skipDuplicates;
    QList<class ImportModeOption *> m_options;
    BusyButton *m_button = nullptr;
    bool m_closed = false;
    bool m_focusedOnce = false;
};

} // namespace corvane
