// The network module as the HTTP client and the sign-in listener find it: beside the program it
// is loaded at the first request, not before, and Qt Network with it; a program without it
// (copied elsewhere) fails each request and listener with the reason, and says so once.

#include "online/api_client.h"
#include "online/loopback_listener.h"
#include "support/program_copy.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvane;

namespace {

QByteArray mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// A loopback port that refuses connections for as long as the returned socket stays open (bound,
// never listening).
struct RefusingPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    quint16 port = 0;
    RefusingPort()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)); }
};

// Sends one request and waits for its end.
HttpReply *finishedRequest(ApiClient &client, const QUrl &url)
{
    HttpReply *reply = client.send(HttpRequest(url));
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &HttpReply::finished);
        finished.wait(30000);
    }
    return reply;
}

// The run without a module beside it: two requests, their errors on stdout, and a listener.
int runAlone()
{
    RefusingPort refusing;
    ApiClient client;
    for (int i = 0; i < 2; ++i) {
        HttpReply *reply = finishedRequest(client, refusing.url());
        std::printf("finished: %d error: %d text: %s\n", reply->isFinished() ? 1 : 0, int(reply->error()),
                    qPrintable(reply->errorString()));
    }
    LoopbackListener listener;
    std::printf("listening: %d\n", listener.listen(QStringLiteral("state")) ? 1 : 0);
    std::printf("qt network loaded: %d\n", mappedFiles().contains("libQt6Network.so") ? 1 : 0);
    return 0;
}

} // namespace

class TestNetworkModule : public QObject {
    Q_OBJECT
private slots:
    void loadedAtTheFirstRequest()
    {
        ApiClient client;
        QVERIFY(!mappedFiles().contains("libcorvane-network.so"));
        QVERIFY(!mappedFiles().contains("libQt6Network.so"));
        RefusingPort refusing;
        QVERIFY(refusing.port != 0);
        HttpReply *reply = finishedRequest(client, refusing.url());
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->error(), NetworkError::ConnectionRefusedError);
        QVERIFY(!reply->statusCode().isValid());
        QVERIFY(mappedFiles().contains("libcorvane-network.so"));
        QVERIFY(mappedFiles().contains("libQt6Network.so"));
    }

    void repliesGoWithTheirClient()
    {
        RefusingPort refusing;
        auto client = std::make_unique<ApiClient>();
        QPointer<HttpReply> reply = client->send(HttpRequest(refusing.url()));
        client.reset();
        QVERIFY(reply.isNull());
    }

    void aProgramWithoutTheModuleFailsEachRequest()
    {
        const testing::AloneRun run = testing::runCopyAlone();
        QVERIFY2(run.finished, qPrintable(run.said + run.logged));
        const QString &said = run.said;
        const QString &logged = run.logged;
        const QString failed = QStringLiteral("finished: 1 error: %1 text: Network support is unavailable: "
                                              "libcorvane-network.so is neither in ")
                                   .arg(int(NetworkError::UnknownNetworkError));
        QVERIFY2(said.count(failed) == 2, qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("listening: 0")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("qt network loaded: 0")), qPrintable(said));
        QCOMPARE(logged.count(QStringLiteral("Network unavailable: ")), 1);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--alone") == 0)
        return runAlone();
    TestNetworkModule test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_network_module.moc"
