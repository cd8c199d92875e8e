/*
 * Implements the export dialog: a header, a short explanation, a busy button that starts the
 * export, and a footer hint for Escape. startExport marks the button busy and detaches runExport.
 * Its completion callback checks that the dialog still exists and is not closed before clearing
 * the busy state and showing a toast. close() runs only once because of m_closed, which the
 * destructor also sets.
 */
#include "dialogs/export_view.h"

#include "core/async.h"
#include "dialogs/controls/themed_label.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/import_view.h"
#include "dialogs/toast.h"

#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kBodyMarginV = 18;

// Awaits the service's export and passes the result to finish only while the QPointer is non-null,
// that is, while the dialog has not been deleted.
QCoro::Task<void> runExport(QPointer<ExportModal> dialog, ImportExportService *service,
                            std::function<void(const Result<QString> &)> finish)
{
    const Result<QString> result = co_await service->exportToFile();
    if (dialog)
        finish(result);
}

} // namespace

ExportModal::ExportModal(ImportExportService &service, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_service(service), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("exportModal"));
    setFocusPolicy(Qt::StrongFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The header comes from the import dialog's helper. Its close action goes through the same
    // one-shot close() as Escape.
    layout->addWidget(libraryFileHeader(tr("Export Prompts"), this, [this] { close(); }));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(kDialogMarginH, kBodyMarginV, kDialogMarginH, kBodyMarginV);
    body->setSpacing(8);
    body->addWidget(new ThemedLabel(tr("Export all prompts and folders to a Markdown file"), TextRole::primary, 13,
                                    QFont::Medium, this));
    auto *note = new ThemedLabel(tr("The exported file can be opened in any text editor and imported back later."),
                                 TextRole::tertiary, 12, QFont::Normal, this);
    note->setWordWrap(true);
    body->addWidget(note);
    body->addSpacing(10);
    m_button = new BusyButton(tr("Export to Markdown"), tr("Exporting..."), this);
    m_button->setObjectName(QStringLiteral("exportButton"));
    connect(m_button, &QAbstractButton::clicked, this, [this] { startExport(); });
    body->addWidget(m_button);
    body->addStretch(1);
    layout->addLayout(body, 1);
    layout->addWidget(dialogFooter({}, {{QStringLiteral("Esc"), tr("Close")}}));
}

ExportModal::~ExportModal()
{
    // If the completion callback runs while the widget's destructors are still running, before
    // QObject clears the QPointer, this flag still makes it do nothing.
    m_closed = true;
}

bool ExportModal::isBusy() const
{
    return m_button->isBusy();
}

void ExportModal::startExport()
{
    // The busy state of the button serves as the one-export-at-a-time guard, so a click during an
    // export does nothing.
    if (isBusy())
        return;
    m_button->setBusy(true);
    QPointer<ExportModal> self(this);
    startDetached(runExport(self, &m_service, [self](const Result<QString> &result) {
        if (!self || self->m_closed)
            return;
        self->m_button->setBusy(false);
        if (result.isSuccess()) {
            Toast::show(self, tr("Exported successfully"));
            self->close();
            return;
        }
        const std::optional<QString> &message = result.error().userMessage();
        // A cancelled file dialog comes back as a failure with exactly this message. It is dropped
        // silently and the dialog stays open.
        if (message == QStringLiteral("Export cancelled"))
            return;
        // Other failures show the service's user message, or a generic one when it has none. The
        // button is already idle again, so the user can retry.
        Toast::showError(self, message.value_or(tr("Export failed")));
    }));
}

void ExportModal::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_onClose) {
        // Calling a copy keeps the callable alive even if onClose deletes this dialog and the
        // member with it.
        auto onClose = m_onClose;
        onClose();
    }
}

void ExportModal::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ExportModal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is taken only on the first show, so later shows leave focus wherever it is.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace corvane
