#pragma once

#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace corvane::testing {

// The project's local fake service (tools/fake-services), started on a free port of 127.0.0.1
// for the life of this object.
class FakeService {
public:
    // `root` is served; `extraArgs` go to the program (for example "--rate", "1000000").
    explicit FakeService(const QString &root, const QStringList &extraArgs = {});
    ~FakeService();

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString &pathAndQuery) const;
    QString base() const;

    // What the service has been asked since the start or the last reset: objects with
    // "path", "query", "range", "x_app_version", "x_platform", "host".
    QJsonArray requests() const;
    void reset() const;

    static QString scriptPath();

private:
    QProcess m_process;
    int m_port = 0;
};

// Writes `size` pseudo-random bytes (fixed by `seed`) to `path`; gives the file's SHA-256 hex.
QString writeRandomFile(const QString &path, qint64 size, quint32 seed = 7);

} // namespace corvane::testing
