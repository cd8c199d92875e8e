// The single-instance channel's native side on a real Unix-domain socket: the first start serves
// the channel, a later start hands over and is told to exit, a socket file left by a dead
// instance does not stop a new one, and what a peer sends is read line by line with the limits
// that keep a stranger from feeding it.

#include "desktop/host_channel.h"
#include "host/single_instance_host.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace corvane;

namespace {

// Records what reaches the application side of the channel.
struct ChannelRecorder {
    ChannelRecorder()
    {
        hostChannel(QString::fromLatin1(channels::singleInstance))
            .setMethodCallHandler([this](QString method, QVariant) -> QCoro::Task<QVariant> {
                methods.append(method);
                co_return QVariant();
            });
    }
    ~ChannelRecorder() { hostChannel(QString::fromLatin1(channels::singleInstance)).setMethodCallHandler({}); }
    QStringList methods;
};

// A client of our own on the socket: connects, sends bytes as given, closes when destroyed.
struct RawPeer {
    explicit RawPeer(const QString &path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = path.toLocal8Bit();
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawPeer() { ::close(fd); }
    bool send(const QByteArray &bytes) { return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size(); }
    // True once the other end has closed the connection (read returns end of file).
    bool closedByServer()
    {
        char byte;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    }
    int fd = -1;
    bool connected = false;
};

} // namespace

class TestSingleInstanceHost : public QObject {
    Q_OBJECT

private slots:
    void firstStartServesLaterStartsHandOver()
    {
        QTemporaryDir runtime;
        ChannelRecorder recorder;
        SingleInstanceHost first(runtime.path());
        QVERIFY(first.claimOrNotify());
        QVERIFY(first.isListening());
        const QFileInfo socket(runtime.filePath(QStringLiteral("corvane.sock")));
        QVERIFY(socket.exists());
        // Only the user can reach the socket.
        QCOMPARE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());

        for (int start = 1; start <= 2; ++start) {
            SingleInstanceHost later(runtime.path());
            QVERIFY(!later.claimOrNotify());
            QVERIFY(!later.isListening());
            QTRY_COMPARE(recorder.methods.size(), start);
        }
        QCOMPARE(recorder.methods, (QStringList{"onSecondInstance", "onSecondInstance"}));
        // A starter that was told to exit leaves the first instance's socket in place.
        QVERIFY(socket.exists());
        SingleInstanceHost third(runtime.path());
        QVERIFY(!third.claimOrNotify());
    }

    void aDeadInstanceLeavesNoClaim()
    {
        QTemporaryDir runtime;
        const QString path = runtime.filePath(QStringLiteral("corvane.sock"));
        {
            // A socket file whose listener is gone, as a killed instance leaves it.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.toLocal8Bit().constData(), size_t(path.toLocal8Bit().size()));
            QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
            ::close(fd);
        }
        QVERIFY(QFileInfo::exists(path));
        ChannelRecorder recorder;
        {
            SingleInstanceHost next(runtime.path());
            QVERIFY(next.claimOrNotify());
            SingleInstanceHost later(runtime.path());
            QVERIFY(!later.claimOrNotify());
            QTRY_COMPARE(recorder.methods, QStringList{"onSecondInstance"});
        }
        // An instance that quits removes its socket; the next start serves again.
        QVERIFY(!QFileInfo::exists(path));
        SingleInstanceHost again(runtime.path());
        QVERIFY(again.claimOrNotify());
    }

    void peersAreReadLineByLine()
    {
        QTemporaryDir runtime;
        ChannelRecorder recorder;
        SingleInstanceHost host(runtime.path());
        QVERIFY(host.claimOrNotify());
        const QString path = runtime.filePath(QStringLiteral("corvane.sock"));

        // Several lines, split across writes, blank lines and surrounding spaces ignored; the last
        // line never ends, so it is no message.
        {
            RawPeer peer(path);
            QVERIFY(peer.connected);
            QVERIFY(peer.send("onSecond"));
            QTest::qWait(50);
            QVERIFY(peer.send("Instance\n\n  onSomethingElse \nunfinished"));
            QTRY_COMPARE(recorder.methods, (QStringList{"onSecondInstance", "onSomethingElse"}));
        }
        QTest::qWait(100);
        QCOMPARE(recorder.methods.size(), 2);

        // A peer that sends more than a line's limit without a break is dropped unheard; others
        // are still served.
        recorder.methods.clear();
        RawPeer stranger(path);
        QVERIFY(stranger.connected);
        QVERIFY(stranger.send(QByteArray(300, 'x')));
        QTRY_VERIFY(stranger.closedByServer());
        QVERIFY(stranger.send("onSecondInstance\n") || true); // may fail: the server has gone
        RawPeer friendly(path);
        QVERIFY(friendly.send("onSecondInstance\n"));
        QTRY_COMPARE(recorder.methods, QStringList{"onSecondInstance"});
        QTest::qWait(100);
        QCOMPARE(recorder.methods, QStringList{"onSecondInstance"});
    }

    void aPathTooLongForASocketStillStarts()
    {
        QTemporaryDir runtime;
        const QString deep = runtime.filePath(QString(120, QLatin1Char('d')));
        SingleInstanceHost host(deep);
        QVERIFY(host.claimOrNotify());
        QVERIFY(!host.isListening());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceHost)
#include "test_single_instance_host.moc"
