#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace corvane {

// Tells when the PRIMARY selection changes hands anywhere on the display (XFixes selection-owner
// notifications on a connection of its own, so Qt's event stream is not involved).
// UI thread only.
class X11SelectionWatcher : public QObject {
    Q_OBJECT
public:
    explicit X11SelectionWatcher(QObject *parent = nullptr);
    ~X11SelectionWatcher() override;

    // Connects and subscribes; false when there is no display or no XFixes.
    bool start();
    void stop();
    bool isRunning() const;

signals:
    // hasOwner false: the selection was given up (nothing is selected any more).
    void ownerChanged(bool hasOwner);

private:
    void readEvents();

    struct Connection;
    std::unique_ptr<Connection> m_connection;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace corvane
