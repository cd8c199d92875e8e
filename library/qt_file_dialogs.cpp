/*
 * Shows a window-modal Markdown file dialog for saving or opening without blocking. The coroutine
 * returns the chosen path, or an empty string when the dialog is cancelled or destroyed before its
 * answer is read.
 */
#include "library/qt_file_dialogs.h"

#include <QDir>
#include <QFileDialog>

#include <qcoro/qcorosignal.h>

namespace corvane {

namespace {

QString nameFilter(const QString &extension)
{
    return QStringLiteral("Markdown (*.%1)").arg(extension);
}

// Shown without a nested event loop, so the palette's coroutines keep running underneath.
QCoro::Task<QString> answerOf(QFileDialog *dialog)
{
    // The dialog may be destroyed while the coroutine waits, for instance together with its parent
    // window, so the guard tells whether it may still be touched.
    const QPointer<QFileDialog> guard(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int answer = co_await qCoro(dialog, &QDialog::finished);
    if (!guard)
        co_return QString();
    const QStringList files = dialog->selectedFiles();
    // The selection is read first; deleteLater then frees the heap-allocated dialog once control
    // is back in the event loop.
    dialog->deleteLater();
    co_return answer == QDialog::Accepted && !files.isEmpty() ? files.first() : QString();
}

} // namespace

QCoro::Task<QString> QtFileDialogs::chooseSaveFile(QString title, QString fileName, QString extension)
{
    auto *dialog = new QFileDialog(m_window, title, QDir::homePath(), nameFilter(extension));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Appends the extension when the typed name has none.
    dialog->setDefaultSuffix(extension);
    dialog->selectFile(fileName);
    co_return co_await answerOf(dialog);
}

QCoro::Task<QString> QtFileDialogs::chooseOpenFile(QString title, QString extension)
{
    auto *dialog = new QFileDialog(m_window, title, QDir::homePath(), nameFilter(extension));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    co_return co_await answerOf(dialog);
}

} // namespace corvane
