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

namespace {
ClipboardService::Reader &installedReader()
{
    static ClipboardService::Reader reader;
    return reader;
}
} // namespace

void ClipboardService::setReader(Reader reader)
{
    installedReader() = std::move(reader);
}

QCoro::Task<std::optional<QString>> ClipboardService::getFromClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (installedReader() && !clipboard->ownsClipboard())
        co_return co_await installedReader()();
    // Our own text, or no native reader: Qt answers (for another owner it waits on the UI thread,
    // bounded by its own limit).
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        co_return std::nullopt;
    co_return data->text();
}

} // namespace corvane
