#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace corvane {

// The X11 side of the "com.corvane/text_insertion" channel. The window in front is read from
// _NET_ACTIVE_WINDOW and re-activated with an EWMH activation request (or plain input focus
// without a window manager); copy and paste are Ctrl+C / Ctrl+V synthesised with XTest, after
// releasing any modifier the user still holds from the shortcut. Permission is always granted
// on X11. UI thread only.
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
    bool sendShortcut(std::uint32_t keysym);

    std::uint32_t m_previous = 0;
};

} // namespace corvane
