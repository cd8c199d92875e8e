#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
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

    // How another client's clipboard is read. The native host installs one that reads off the UI
    // thread with a time limit (the clipboard's owner may never answer); without one, the
    // toolkit's own read is used. An empty reader uninstalls it.
    using Reader = std::function<QCoro::Task<std::optional<QString>>()>;
    static void setReader(Reader reader);
};

} // namespace corvane
