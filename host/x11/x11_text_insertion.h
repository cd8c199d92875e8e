#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace corvane {

// The X11 side of the "com.corvane/text_insertion" channel. The window in front is read from
// _NET_ACTIVE_WINDOW and re-activated with an EWMH activation request (or plain input focus
// without a window manager). Its selected text is read from PRIMARY, without a keystroke, and
// only when that application owns the selection. The paste keystroke follows the window's class
// (Ctrl+V, Ctrl+Shift+V in terminals, Shift+Insert in the xterm family) and is synthesised with
// XTest after releasing any modifier the user still holds from the shortcut. Permission is
// always granted on X11. UI thread only.
class X11TextInsertionHost {
public:
    // Installs this host on the channel; uninstalls on destruction.
    X11TextInsertionHost();
    ~X11TextInsertionHost();
    X11TextInsertionHost(const X11TextInsertionHost &) = delete;
    X11TextInsertionHost &operator=(const X11TextInsertionHost &) = delete;

    QCoro::Task<QVariant> handle(QString method, QVariant argument);

private:
    void savePreviousApp();
    QCoro::Task<bool> activatePreviousApp();
    QCoro::Task<std::optional<QString>> readFrontSelection();
    bool simulatePaste();
    // Presses the keys in order and releases them in reverse.
    bool sendKeys(std::initializer_list<std::uint32_t> keysyms);

    std::uint32_t m_previous = 0;
};

} // namespace corvane
