/*
 * Runs the fake HTTP service as a python3 child process for as long as a FakeService lives, and
 * learns its port from the first line the process prints. It reaches the service's control paths
 * /_requests and /_reset with blocking requests. writeRandomFile makes the seeded files the
 * service serves and returns their digest.
 */
#include "fake_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTimer>

namespace corvane::testing {

namespace {
// Sends one request with any verb and blocks in a local event loop until the reply finishes or 10
// seconds pass, whichever comes first. The caller gets whatever body is readable then, possibly
// empty.
QByteArray fetch(const QUrl &url, const QByteArray &verb)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    QNetworkReply *reply = manager.sendCustomRequest(request, verb);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}
} // namespace

QString FakeService::scriptPath()
{
    return QStringLiteral(CORVANE_FAKE_SERVICE);
}

FakeService::FakeService(const QString &root, const QStringList &extraArgs)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"), QStringList{scriptPath(), QStringLiteral("--root"), root} + extraArgs);
    if (!m_process.waitForStarted(10000))
        return;
    // Waits in 200 ms slices for a complete line. A process that exits first ends the loop without
    // a PORT line.
    while (m_process.state() == QProcess::Running && !m_process.canReadLine())
        m_process.waitForReadyRead(200);
    const QByteArray line = m_process.readLine().trimmed();
    // For "PORT 8123", mid(5) skips the five-character prefix and gives 8123. Any other line
    // leaves m_port at 0, so isRunning reports false.
    if (line.startsWith("PORT "))
        m_port = line.mid(5).toInt();
}

FakeService::~FakeService()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QUrl FakeService::url(const QString &pathAndQuery) const
{
    return QUrl(base() + pathAndQuery);
}

QString FakeService::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QJsonArray FakeService::requests() const
{
    return QJsonDocument::fromJson(fetch(url(QStringLiteral("/_requests")), "GET")).array();
}

void FakeService::reset() const
{
    fetch(url(QStringLiteral("/_reset")), "POST");
}

QString writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QRandomGenerator generator(seed);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block;
    qint64 left = size;
    while (left > 0) {
        // Writes in blocks of at most 1 MiB. The hash is fed the same bytes that are written, so
        // the digest matches the file.
        const qint64 n = std::min<qint64>(left, 1 << 20);
        block.resize(n);
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), int(n / 4));
        // fillRange covers whole 32-bit words, and each of the n % 4 trailing bytes takes one
        // generated value. For example, a 10-byte file gets 8 bytes from two words plus 2 single
        // bytes.
        for (qint64 i = n / 4 * 4; i < n; ++i)
            block[i] = char(generator.generate());
        file.write(block);
        hash.addData(block);
        left -= n;
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace corvane::testing
