#pragma once

#include "library/import_export_service.h"

#include <QWidget>

#include <functional>

namespace corvane {

class BusyButton;

// The export dialog, shown inside the palette window in place of its list: "Export to
// Markdown" writes the whole library through the service (which shows the save dialog); on
// success the toast "Exported successfully" and the dialog closes; on a failure other than a
// cancelled file dialog an error toast, and the dialog stays. One export at a time. Escape and
// the header's two icons close it; it takes the keyboard focus when first shown. A result
// arriving after the dialog closed is dropped. UI thread only; the service is not owned and
// must outlive the dialog.
class ExportModal : public QWidget {
    Q_OBJECT
public:
    // onClose closes the dialog (the palette hides and deletes it).
    ExportModal(ImportExportService &service, std::function<void()> onClose, QWidget *parent = nullptr);
    ~ExportModal() override;

    bool isBusy() const;
    // What "Export to Markdown" does; nothing while an export runs.
    void startExport();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void close();

    ImportExportService &m_service;
    std::function<void()> m_onClose;
    BusyButton *m_button = nullptr;
    bool m_closed = false;
    bool m_focusedOnce = false;
};

} // namespace corvane
