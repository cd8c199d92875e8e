#include "desktop/clipboard_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace corvane {

QCoro::Task<void> ClipboardService::copyToClipboard(QString text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    co_return;
}

QCoro::Task<std::optional<QString>> ClipboardService::getFromClipboard()
{
    // Qt waits for the owner's answer itself (bounded by its own time limit).
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        co_return std::nullopt;
    co_return data->text();
}

} // namespace corvane
