#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>

namespace corvane {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the UI thread (self-pipe; a signal handler
// may only write to a descriptor). One instance per process.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void()> onQuit, QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    std::function<void()> m_onQuit;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace corvane
