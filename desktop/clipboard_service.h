#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// The system clipboard as plain text. UI thread only; needs a QGuiApplication. On X11 the text
// we put there stays available only while this process runs (the clipboard is served by its
// owner).
class ClipboardService {
public:
    static QCoro::Task<void> copyToClipboard(QString text);
    // None when the clipboard holds no text.
    static QCoro::Task<std::optional<QString>> getFromClipboard();
};

} // namespace corvane
