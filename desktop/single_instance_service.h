#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

namespace corvane {

// The application side of the "com.corvane/single_instance" channel: runs the given callback when
// the user starts the program a second time (the host detects that and forwards it). Installed
// for the life of the process. UI thread only.
class SingleInstanceService {
public:
    explicit SingleInstanceService(std::function<QCoro::Task<void>()> onSecondInstance);
    ~SingleInstanceService();
    SingleInstanceService(const SingleInstanceService &) = delete;
    SingleInstanceService &operator=(const SingleInstanceService &) = delete;

    // Installs this service as the channel's application-side handler.
    void install();

    // "onSecondInstance": awaits the callback; a failure is logged, never passed on. Any other
    // method is ignored. The result is always none.
    QCoro::Task<QVariant> handle(QString method, QVariant argument);

private:
    std::function<QCoro::Task<void>()> m_onSecondInstance;
    bool m_installed = false;
};

} // namespace corvane
