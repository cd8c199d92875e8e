// Downloads in a process of their own: killed with SIGKILL mid-way, then resumed by the next
// run; and run out of room under a file-size limit.
#include "download_support.h"
#include "test_paths.h"
#include "fake_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace corvane::testing;

namespace {
// 4 << 20 is 4,194,304 bytes, large enough that a throttled transfer can be caught half done.
constexpr qint64 fileSize = 4 << 20;

QString helperPath()
{
    return (corvane::test::binDir() + QStringLiteral("/download_helper"));
}
} // namespace

class TestDownloadProcesses : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void killedDownloadResumesOnNextStart();
    void fullDiskGivesClearErrorAndNoFinalFile();

private:
    // Arguments follow the helper's order: models folder, URL, id, size, digest.
    QStringList helperArgs(const QString &dir, const QString &query) const;

    QTemporaryDir m_root;
    std::unique_ptr<FakeService> m_fake;
    QString m_sha;
};

void TestDownloadProcesses::initTestCase()
{
    // The file sits under root/models, so the service exposes it at /models/big.gguf. Seed 11
    // fixes its content, and m_sha is the digest every finished download must match.
    m_sha = writeRandomFile(m_root.filePath(QStringLiteral("models/big.gguf")), fileSize, 11);
    m_fake = std::make_unique<FakeService>(m_root.path());
    QVERIFY(m_fake->isRunning());
}

QStringList TestDownloadProcesses::helperArgs(const QString &dir, const QString &query) const
{
    return {dir, m_fake->url(QStringLiteral("/models/big.gguf") + query).toString(), QStringLiteral("big"),
            QString::number(fileSize), m_sha};
}

void TestDownloadProcesses::killedDownloadResumesOnNextStart()
{
    QTemporaryDir work;
    const QString partial = work.filePath(QStringLiteral("big.gguf.partial"));
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The rate query slows the service, so the partial file can be seen growing before the kill.
    first.start(helperPath(), helperArgs(work.path(), QStringLiteral("?rate=2000000")));
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 1000000, 20000);
    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(5000));
    const qint64 kept = QFileInfo(partial).size();
    QVERIFY(kept > 1000000 && kept < fileSize);
    QVERIFY(!QFile::exists(work.filePath(QStringLiteral("big.gguf"))));

    // Clearing the request log makes first() below the second run's opening request.
    m_fake->reset();
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(helperPath(), helperArgs(work.path(), QString()));
    QVERIFY(second.waitForFinished(30000));
    const QString output = QString::fromUtf8(second.readAllStandardOutput());
    QCOMPARE(second.exitCode(), 0);
    // The first event must report the kept byte count out of 4,194,304 with resume flagged, before
    // any new data arrives.
    QVERIFY2(output.startsWith(QStringLiteral("Downloading(%1, %2, resumed: yes)").arg(kept).arg(fileSize)),
             qPrintable(output));
    QCOMPARE(m_fake->requests().first().toObject().value(QStringLiteral("range")).toString(),
             QStringLiteral("bytes=%1-").arg(kept));
    QCOMPARE(fileSha(work.filePath(QStringLiteral("big.gguf"))), m_sha);
    QVERIFY(!QFile::exists(partial));
}

void TestDownloadProcesses::fullDiskGivesClearErrorAndNoFinalFile()
{
    QTemporaryDir work;
    // ulimit -f counts 1024-byte blocks: room for a quarter of the file.
    QProcess limited;
    limited.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // bash sets the limit and then execs the helper, with $0 as its path and $@ as its arguments,
    // so the exit code seen is the helper's own. 1024 blocks of 1024 bytes are 1 MiB.
    QStringList args{QStringLiteral("-c"), QStringLiteral("ulimit -f 1024 && exec \"$0\" \"$@\""), helperPath()};
    args += helperArgs(work.path(), QString());
    limited.start(QStringLiteral("bash"), args);
    QVERIFY(limited.waitForFinished(30000));
    const QString output = QString::fromUtf8(limited.readAllStandardOutput()).trimmed();
    QCOMPARE(limited.exitCode(), 2);
    // Only the last line is checked, because the terminal Failed event is printed last.
    const QString last = output.split(QLatin1Char('\n')).last();
    QVERIFY2(last.startsWith(QStringLiteral("Failed(disk, cannot write ")) && last.contains(QStringLiteral("big.gguf.partial")),
             qPrintable(output));
    QVERIFY(!QFile::exists(work.filePath(QStringLiteral("big.gguf"))));
    // The partial keeps exactly the bytes written before the limit, so the next run resumes
    // from a clean prefix once there is room.
    const qint64 kept = QFileInfo(work.filePath(QStringLiteral("big.gguf.partial"))).size();
    QVERIFY(kept > 0 && kept <= 1024 * 1024);

    QProcess resumed;
    // No limit this time, so the run completes from the partial file and must reproduce the served
    // digest.
    resumed.start(helperPath(), helperArgs(work.path(), QString()));
    QVERIFY(resumed.waitForFinished(30000));
    QCOMPARE(resumed.exitCode(), 0);
    QCOMPARE(fileSha(work.filePath(QStringLiteral("big.gguf"))), m_sha);
}

QTEST_GUILESS_MAIN(TestDownloadProcesses)
#include "test_download_processes.moc"
