// The store shared with other processes: a write by another process reaches the live lists
// through the change watcher, and a writer killed with SIGKILL never costs a committed row or
// the file's integrity.
#include "library/app_database.h"
#include "test_paths.h"
#include "store_test_support.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

namespace {

const QString kWriter = (corvane::test::binDir() + QStringLiteral("/corvane_store_writer"));

// Ids from the writer's complete lines; a line cut off by the kill is not a report.
QList<qint64> reportedIds(const QByteArray &output)
{
    QList<qint64> ids;
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ids << lines[i].toLongLong();
    return ids;
}

} // namespace

class TestStoreProcesses : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(QFile::exists(kWriter), qPrintable(kWriter));
    }

    void watcherSeesAnotherProcessWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("corvane.db");
        AppDatabase db(path);
        const qint64 own = awaitTask(db.createPrompt("own", "written here"));
        LiveList<Prompt> *prompts = db.watchAllPrompts();
        QSignalSpy spy(prompts, &Observable::changed);
        prompts->start();
        db.watchOtherConnections();
        QTRY_COMPARE(spy.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 5000); // the first tick always re-runs

        QProcess writer;
        writer.start(kWriter, {path, "1"});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
        const QList<qint64> theirs = reportedIds(writer.readAllStandardOutput());
        QCOMPARE(theirs.size(), 1);

        QVERIFY(spy.wait(5000));
        QList<qint64> ids;
        for (const Prompt &p : prompts->value())
            ids << p.id();
        QCOMPARE(QSet<qint64>(ids.begin(), ids.end()), (QSet<qint64>{own, theirs.first()}));
    }

    void killedWriterLosesNoCommittedRow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("corvane.db");
        QList<qint64> committed;
        for (int round = 0; round < 8; ++round) {
            QProcess writer;
            writer.start(kWriter, {path, "0"});
            QVERIFY(writer.waitForStarted());
            // Let it reach its stream of writes, then kill it at a random point inside it.
            QTRY_VERIFY_WITH_TIMEOUT(writer.waitForReadyRead(100), 10000);
            QTest::qWait(QRandomGenerator::global()->bounded(20, 300));
            writer.kill();
            QVERIFY(writer.waitForFinished(10000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            const QByteArray output = writer.readAllStandardOutput();
            QVERIFY2(writer.readAllStandardError().isEmpty(), "the writer reported an error");
            const QList<qint64> ids = reportedIds(output);
            QVERIFY(!ids.isEmpty());
            committed << ids;
        }

        QCOMPARE(queryRows(path, "PRAGMA integrity_check"), QStringList{"ok"});
        const QStringList stored = queryRows(path, "SELECT id FROM prompts");
        QSet<qint64> present;
        for (const QString &id : stored)
            present.insert(id.toLongLong());
        for (qint64 id : committed)
            QVERIFY2(present.contains(id), qPrintable(QStringLiteral("committed prompt %1 is missing").arg(id)));
        qInfo("%lld prompts reported committed across 8 kills, %lld stored",
              static_cast<long long>(committed.size()), static_cast<long long>(present.size()));

        AppDatabase db(path);
        QCOMPARE(awaitTask(db.getAllPrompts()).size(), present.size());
    }
};

QTEST_GUILESS_MAIN(TestStoreProcesses)
#include "test_store_processes.moc"
