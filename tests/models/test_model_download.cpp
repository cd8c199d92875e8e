/*
 * Drives DefaultModelDownloadService against a local FakeService serving a random file. Each case
 * checks the events a download emits, the files it leaves in the models folder and the Range
 * header of every request the service logged. initTestCase writes the source file once and starts
 * the service. Before each case, init empties the models folder, resets the service and makes a
 * fresh ApiClient. A case builds a download service from a FixedDiskInfo, a models-folder lambda
 * and a URL lambda, starts an entry whose URL query steers the fake service, records the handle's
 * events and polls until the terminal one arrives.
 */
#include "download_support.h"
#include "fake_service.h"

#include "core/build_info.h"
#include "models/model_sources.h"
#include "online/api_client.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

namespace {
// Size of the served file, 262144 bytes. Catalogue sizes are this plus a per-row delta, and
// partial sizes and Range offsets in the tables are measured against it.
constexpr qint64 fileSize = 256 * 1024;
} // namespace

// QtTest object whose private slots run as test functions; each slot named x_data supplies the
// rows its slot x fetches with QFETCH.
class TestModelDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void faults_data();
    void faults();
    void serverSendsAnotherFile_data();
    void serverSendsAnotherFile();
    void folderAndRenameFailuresAreNotDiskSpace();
    void progressAndHeaders();
    void diskSpace_data();
    void diskSpace();
    void cancelMidwayKeepsPartialAndResumes();
    void cancelDuringPauseEndsBeforeNextRequest();
    void oneDownloadAtATime();
    void unresolvedModelsFolder();
    void apiClientKeepsOwnHeaders();

private:
    // Thin forward to service.start; the returned handle is what record() watches and what
    // cancel() is called on.
    std::shared_ptr<DownloadHandle> start(DefaultModelDownloadService &service, const ModelCatalogEntry &entry);
    // Builds the catalogue entry for model id m: its URL carries query, it expects fileSize +
    // bytesDelta bytes, and it has the served file's hash, upper-cased when upperSha is set.
    ModelCatalogEntry entry(const QString &query, qint64 bytesDelta = 0, bool upperSha = false) const;
    QString modelsDir() const { return m_work.filePath(QStringLiteral("models")); }
    QString finalPath() const { return QDir(modelsDir()).filePath(QStringLiteral("m.gguf")); }
    // The download in progress sits beside the final name with a .partial suffix. Tests write it
    // to simulate an interrupted run and inspect it after a failure.
    QString partialPath() const { return finalPath() + QStringLiteral(".partial"); }
    // Copies the first bytes of the served file into the partial path, so resuming from that
    // offset yields the right file.
    void writePartial(qint64 bytes) const;

    // Folder the fake service serves from; holds models/m.gguf.
    QTemporaryDir m_root;
    // Scratch folder holding the models folder the service installs into, and any blocking files a
    // case creates.
    QTemporaryDir m_work;
    std::unique_ptr<FakeService> m_fake;
    // Hash text of the served file from writeRandomFile; compared with fileSha of whatever ends up
    // installed.
    QString m_sha;
    // Recreated for every case by init, never shared across cases.
    std::unique_ptr<ApiClient> m_client;
    // Download base parsed from the fake service's address; each URL lambda hands it to
    // downloadUrlFor, and the fake service's request log shows the downloads arriving there.
    std::optional<QUrl> m_base;
};

// Runs once before all cases. The file is written before the service starts, so the service has it
// to serve. An unparsable base leaves m_base empty and stops the whole run here.
void TestModelDownload::initTestCase()
{
    m_sha = writeRandomFile(m_root.filePath(QStringLiteral("models/m.gguf")), fileSize);
    m_fake = std::make_unique<FakeService>(m_root.path());
    QVERIFY2(m_fake->isRunning(), "fake service did not start");
    m_base = model_sources::parseDownloadBase(m_fake->base());
    QVERIFY(m_base);
}

void TestModelDownload::init()
{
    // Removing and recreating the folder means each case starts with neither a partial nor a final
    // file.
    QDir(modelsDir()).removeRecursively();
    QDir().mkpath(modelsDir());
    // Clears the fake service's state, so the request list each case checks holds only that case's
    // requests.
    m_fake->reset();
    // A fresh client per case: a kept-alive connection left by an earlier case can turn out dead
    // when reused, and Qt then sends the same GET again on its own, which the service would count
    // as a request the download never made.
    m_client = std::make_unique<ApiClient>();
}

ModelCatalogEntry TestModelDownload::entry(const QString &query, qint64 bytesDelta, bool upperSha) const
{
    QUrl url(QStringLiteral("https://models.corvane.test/models/m.gguf"));
    url.setQuery(query);
    // Example: bytesDelta 1 expects 262145 bytes, one more than the server holds, which the faults
    // table expects to fail as network after four attempts.
    return entryFor(QStringLiteral("m"), fileSize + bytesDelta, upperSha ? m_sha.toUpper() : m_sha, url);
}

void TestModelDownload::writePartial(qint64 bytes) const
{
    QFile source(m_root.filePath(QStringLiteral("models/m.gguf")));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QFile partial(partialPath());
    QVERIFY(partial.open(QIODevice::WriteOnly));
    // read(bytes) takes at most that many bytes. partial is closed when it goes out of scope,
    // before any service starts, so its size on disk is final.
    partial.write(source.read(bytes));
}

std::shared_ptr<DownloadHandle> TestModelDownload::start(DefaultModelDownloadService &service,
                                                         const ModelCatalogEntry &e)
{
    return service.start(e);
}

// Each row gives a query for the fake service, bytes already in the partial, a catalogue size
// delta and the hash case. It also gives the expected outcome, one Range pattern per request in
// order, the first progress event's received count and resumed flag (firstReceived -1 skips that
// check), and the partial's size after a failure.
void TestModelDownload::faults_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<qint64>("partialBytes");
    QTest::addColumn<qint64>("bytesDelta");
    QTest::addColumn<bool>("upperSha");
    QTest::addColumn<QString>("expected");           // "completed" or a failure category
    QTest::addColumn<QStringList>("ranges");         // one pattern per request ("" = no Range, "?" = may be absent)
    QTest::addColumn<qint64>("firstReceived");       // the first Downloading event
    QTest::addColumn<bool>("firstResumed");
    QTest::addColumn<qint64>("partialAfter");        // size of the partial file after a failure, -1 none

    // none is the pattern for a request sent with no Range header.
    const QString none;
    const QString from1000 = QStringLiteral("bytes=1000-");
    // Matches any positive start offset, for the drop row, where the resume point depends on how
    // much arrived before the reset.
    const QString anyStart = QStringLiteral("bytes=[1-9][0-9]*-");
    const QString all = QStringLiteral("bytes=%1-").arg(fileSize);
    // A clean run sends one request without Range and reports first progress at 0, not resumed.
    QTest::newRow("clean") << "" << qint64(0) << qint64(0) << false << "completed" << QStringList{none} << qint64(0)
                           << false << qint64(-1);
    // With 1000 bytes on disk the request asks bytes=1000-, and first progress reports 1000
    // received and resumed.
    QTest::newRow("partial resumed with 206")
        << "" << qint64(1000) << qint64(0) << false << "completed" << QStringList{from1000} << qint64(1000) << true
        << qint64(-1);
    // A 200 with the whole file in answer to a Range means the partial is discarded: first
    // progress is 0 and not resumed, yet the file completes.
    QTest::newRow("range ignored: 200 with the whole file")
        << "ignore_range=1" << qint64(1000) << qint64(0) << false << "completed" << QStringList{from1000} << qint64(0)
        << false << qint64(-1);
    // A single 503 is retried with the same Range, so the 1000 partial bytes survive the retry.
    QTest::newRow("503 then success asks for the same range")
        << "status=503" << qint64(1000) << qint64(0) << false << "completed" << QStringList{from1000, from1000}
        << qint64(1000) << true << qint64(-1);
    // Now and then (more often on a loaded machine) Qt's HTTP layer answers the reset by sending
    // the same GET once more on a fresh connection by itself, while it hands the download the
    // truncated body as a finished answer. That duplicate is not an attempt of the download's: the
    // download still sees 50000 bytes, resumes from them with a range, and drops Qt's reply.
    QTest::newRow("connection dropped after 50000 bytes")
        << "drop_after=50000" << qint64(0) << qint64(0) << false << "completed"
        << QStringList{none, QLatin1Char('?') + none, anyStart} << qint64(0) << false << qint64(-1);
    // The body ends 1000 bytes early, so the second request resumes at 262144 - 1000 = 261144.
    QTest::newRow("body shorter than announced")
        << "short=1000" << qint64(0) << qint64(0) << false << "completed"
        << QStringList{none, QStringLiteral("bytes=%1-").arg(fileSize - 1000)} << qint64(0) << false << qint64(-1);
    // faults lowers the inactivity limit to 2000 ms for stall rows, so a 10000 ms stall after
    // 20000 bytes ends the attempt and the next one resumes from 20000.
    QTest::newRow("stall longer than the inactivity limit")
        << "stall_after=20000&stall_ms=10000" << qint64(0) << qint64(0) << false << "completed"
        << QStringList{none, QStringLiteral("bytes=20000-")} << qint64(0) << false << qint64(-1);
    // Two redirects make three logged requests, each carrying the same Range.
    QTest::newRow("redirects to another origin keep the range")
        << "redirect=2&redirect_host=localhost" << qint64(1000) << qint64(0) << false << "completed"
        << QStringList{from1000, from1000, from1000} << qint64(1000) << true << qint64(-1);
    // After one hash mismatch, the second pass starts from zero without Range; the bad bytes are
    // not resumed.
    QTest::newRow("wrong bytes once: one fresh pass from zero")
        << "corrupt=1" << qint64(0) << qint64(0) << false << "completed" << QStringList{none, none} << qint64(0)
        << false << qint64(-1);
    // The hash fails on the second pass too: category integrity, two requests only, and
    // partialAfter -1 demands that no partial remains.
    QTest::newRow("wrong bytes twice: integrity failure, nothing kept")
        << "corrupt=1&times=9" << qint64(0) << qint64(0) << false << "integrity" << QStringList{none, none}
        << qint64(0) << false << qint64(-1);
    // The catalogue expects one byte more than is served, so all four attempts fail and no partial
    // stays.
    QTest::newRow("file one byte shorter than the catalogue: four attempts, nothing written")
        << "" << qint64(0) << qint64(1) << false << "network" << QStringList{none, none, none, none} << qint64(-1)
        << false << qint64(-1);
    // Four 503 answers end as network, and the 1000-byte partial is kept unchanged for a later
    // run.
    QTest::newRow("503 every time: four attempts, partial kept")
        << "status=503&times=9" << qint64(1000) << qint64(0) << false << "network"
        << QStringList{from1000, from1000, from1000, from1000} << qint64(-1) << false << qint64(1000);
    // Hash comparison ignores case; faults still expects the completed model to report the
    // catalogue's upper-case hash.
    QTest::newRow("upper-case catalogue hash still verifies")
        << "" << qint64(0) << qint64(0) << true << "completed" << QStringList{none} << qint64(0) << false
        << qint64(-1);
    // A full-size partial is hashed and installed without any request; the empty pattern list
    // demands zero requests.
    QTest::newRow("complete partial from an interrupted run: verified without a request")
        << "" << fileSize << qint64(0) << false << "completed" << QStringList{} << fileSize << false << qint64(-1);
}

void TestModelDownload::faults()
{
    QFETCH(QString, query);
    QFETCH(qint64, partialBytes);
    QFETCH(qint64, bytesDelta);
    QFETCH(bool, upperSha);
    QFETCH(QString, expected);
    QFETCH(QStringList, ranges);
    QFETCH(qint64, firstReceived);
    QFETCH(bool, firstResumed);
    QFETCH(qint64, partialAfter);

    if (partialBytes > 0)
        writePartial(partialBytes);
    // Free space is left unknown so the disk check plays no part in these rows.
    FixedDiskInfo disk(DiskInfo::unknownFreeBytes);
    DownloadSettings settings = fastSettings();
    // Only stall rows shorten the inactivity timeout; the other rows keep fastSettings' value.
    if (query.contains(QLatin1String("stall_after")))
        settings.inactivityTimeoutMs = 2000;
    // m_base is captured by value, so the URL lambda does not reach back into the test object.
    const auto base = m_base;
    DefaultModelDownloadService service(
        m_client.get(), &disk, [this]() -> std::optional<QString> { return modelsDir(); },
        [base](const ModelCatalogEntry &e) { return model_sources::downloadUrlFor(e, base); }, settings);
    auto handle = start(service, entry(query, bytesDelta, upperSha));
    // The log collects every event the handle emits; finished() and terminal() refer to its final
    // event.
    auto log = record(*handle);
    // QTRY polls while spinning the event loop, which is what lets the download run. Thirty
    // seconds leaves room for retry pauses and the stall row.
    QTRY_VERIFY_WITH_TIMEOUT(log->finished(), 30000);

    const DownloadEvent &terminal = log->terminal();
    // On success the model must report id m, the final path, the full size and the catalogue's
    // hash as given, the installed bytes must hash to the served file, and no partial may remain.
    if (expected == QLatin1String("completed")) {
        QVERIFY2(std::holds_alternative<Completed>(terminal), qPrintable(log->text()));
        const InstalledModel &model = std::get<Completed>(terminal).model;
        QCOMPARE(model.modelId, QStringLiteral("m"));
        QCOMPARE(model.installPath, finalPath());
        QCOMPARE(model.bytes, fileSize);
        QCOMPARE(model.sha256, upperSha ? m_sha.toUpper() : m_sha);
        QCOMPARE(fileSha(finalPath()), m_sha);
        QVERIFY(!QFile::exists(partialPath()));
        // The event just before the terminal one must be VerifyingDownload, so hashing is
        // announced last. Requiring at least three events keeps the index valid and ensures
        // something came before verification.
        QVERIFY2(log->events.size() >= 3 && log->events[log->events.size() - 2] == DownloadEvent{VerifyingDownload{}},
                 qPrintable(log->text()));
    } else {
        QVERIFY2(std::holds_alternative<Failed>(terminal), qPrintable(log->text()));
        QCOMPARE(toString(std::get<Failed>(terminal).category), expected);
        QVERIFY2(!QFile::exists(finalPath()), "a failed download left a file under the final name");
        // partialAfter -1 demands that no partial exists; any other value demands that exact size.
        if (partialAfter < 0)
            QVERIFY(!QFile::exists(partialPath()));
        else
            QCOMPARE(QFileInfo(partialPath()).size(), partialAfter);
    }

    // Collects each logged request's range value; per the table's convention, an empty value is a
    // request without Range.
    const QJsonArray requests = m_fake->requests();
    QStringList asked;
    for (const auto &request : requests)
        asked << request.toObject().value(QStringLiteral("range")).toString();
    // No progress event in any row may report more received than total.
    for (const auto &event : log->events) {
        if (const auto *d = std::get_if<Downloading>(&event))
            QVERIFY2(d->received <= d->total, qPrintable(log->text()));
    }
    const QString askedText =
        QStringLiteral("asked [%1]; events: %2").arg(asked.join(QStringLiteral(", ")), log->text());
    // Walks the patterns in order. A match consumes one request, a '?' pattern that does not match
    // is skipped, and any other mismatch fails. Example: the drop row's {none, ?none, anyStart}
    // accepts both ["", "bytes=50000-"] and ["", "", "bytes=50000-"].
    qsizetype next = 0;
    for (const QString &expectedRange : ranges) {
        const bool optional = expectedRange.startsWith(u'?');
        // anchoredPattern forces a whole-header match, so the empty pattern matches only a request
        // without Range.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(optional ? expectedRange.mid(1) : expectedRange));
        if (next < asked.size() && pattern.match(asked[next]).hasMatch())
            ++next;
        else
            QVERIFY2(optional, qPrintable(QStringLiteral("request %1 did not match \"%2\"; %3").arg(next).arg(expectedRange, askedText)));
    }
    // Every logged request must be consumed, so any extra request fails the row.
    QVERIFY2(next == asked.size(), qPrintable(QStringLiteral("more requests than expected; ") + askedText));

    // Rows with -1 skip this check; the others pin the first Downloading event's count and resumed
    // flag.
    if (firstReceived >= 0) {
        const auto first = std::find_if(log->events.begin(), log->events.end(),
                                        [](const DownloadEvent &e) { return std::holds_alternative<Downloading>(e); });
        QVERIFY(first != log->events.end());
        QCOMPARE(std::get<Downloading>(*first).received, firstReceived);
        QCOMPARE(std::get<Downloading>(*first).resumed, firstResumed);
    }
}

// A server that answers with something other than the catalogue's file is found out from its
// headers, or at the first byte past the file's size, never after writing and hashing it all.
void TestModelDownload::serverSendsAnotherFile_data()
{
    // Unlike faults, these rows give the exact failure text and require the logged Ranges to equal
    // the list literally.
    QTest::addColumn<QString>("query");
    QTest::addColumn<qint64>("partialBytes");
    QTest::addColumn<qint64>("bytesDelta");
    QTest::addColumn<QString>("expected");     // "completed" or a failure category
    QTest::addColumn<QString>("detail");       // the failure's text
    QTest::addColumn<QStringList>("ranges");   // Range header of each request ("" = none)
    QTest::addColumn<qint64>("partialAfter");  // -1: no partial file

    const QString none;
    const QString from1000 = QStringLiteral("bytes=1000-");
    // With no Content-Length, the row expects the excess past 262144 bytes to end each attempt,
    // and the partial to end at size 0.
    QTest::newRow("body longer than the file, without a length: cut at the file's size")
        << "extra=700000&no_length=1&times=9" << qint64(0) << qint64(0) << "network"
        << QStringLiteral("server sent more than the expected %1 bytes").arg(fileSize)
        << QStringList{none, none, none, none} << qint64(0);
    // With 1000 bytes on disk, the excess is cut back so the partial holds exactly its original
    // 1000 bytes, which the later byte comparison checks.
    QTest::newRow("longer body after a partial: the partial keeps only its own bytes")
        << "extra=700000&no_length=1&times=9" << qint64(1000) << qint64(0) << "network"
        << QStringLiteral("server sent more than the expected %1 bytes").arg(fileSize)
        << QStringList{from1000, from1000, from1000, from1000} << qint64(1000);
    // Per the row name, the long body comes only once, and the second request brings the right
    // file.
    QTest::newRow("longer body once, then the right file")
        << "extra=700000&no_length=1" << qint64(0) << qint64(0) << "completed" << QString() << QStringList{none, none}
        << qint64(-1);
    QTest::newRow("the right file without a length") << "no_length=1" << qint64(0) << qint64(0) << "completed"
                                                      << QString() << QStringList{none} << qint64(-1);
    // The announced 263168 bytes are refused from the header alone, so no partial is created.
    QTest::newRow("Content-Length beyond the file: refused before writing")
        << "extra=1000&times=9" << qint64(0) << qint64(0) << "network"
        << QStringLiteral("server announced %1 bytes, expected %2").arg(fileSize + 1000).arg(fileSize)
        << QStringList{none, none, none, none} << qint64(-1);
    // The catalogue expects 261144 but the server announces 262144: refused the same way, before
    // writing.
    QTest::newRow("catalogue smaller than the server's file: refused before writing")
        << "" << qint64(0) << qint64(-1000) << "network"
        << QStringLiteral("server announced %1 bytes, expected %2").arg(fileSize).arg(fileSize - 1000)
        << QStringList{none, none, none, none} << qint64(-1);
    // A 206 from the wrong offset makes the download drop the partial and ask again without Range,
    // then complete.
    QTest::newRow("206 from another offset: the partial is dropped and the file fetched from zero")
        << "range_from=10" << qint64(1000) << qint64(0) << "completed" << QString() << QStringList{from1000, none}
        << qint64(-1);
    // The catalogue says 262145 while the 206's total is 262144. All four attempts fail with that
    // text, and the 1000-byte partial is kept.
    QTest::newRow("206 whose total is not the catalogue's size")
        << "" << qint64(1000) << qint64(1) << "network"
        << QStringLiteral("server's file is %1 bytes, expected %2").arg(fileSize).arg(fileSize + 1)
        << QStringList{from1000, from1000, from1000, from1000} << qint64(1000);
}

void TestModelDownload::serverSendsAnotherFile()
{
    QFETCH(QString, query);
    QFETCH(qint64, partialBytes);
    QFETCH(qint64, bytesDelta);
    QFETCH(QString, expected);
    QFETCH(QString, detail);
    QFETCH(QStringList, ranges);
    QFETCH(qint64, partialAfter);

    if (partialBytes > 0)
        writePartial(partialBytes);
    FixedDiskInfo disk(DiskInfo::unknownFreeBytes);
    const auto base = m_base;
    DefaultModelDownloadService service(
        m_client.get(), &disk, [this]() -> std::optional<QString> { return modelsDir(); },
        [base](const ModelCatalogEntry &e) { return model_sources::downloadUrlFor(e, base); }, fastSettings());
    const ModelCatalogEntry wanted = entry(query, bytesDelta);
    auto handle = start(service, wanted);
    auto log = record(*handle);
    // The partial never grows past the file's size while the download runs.
    qint64 largestPartial = 0;
    // The comma expression samples the partial's size on every poll before testing finished(),
    // keeping the largest size seen while the download runs. A missing partial reads as 0.
    QTRY_VERIFY_WITH_TIMEOUT((largestPartial = std::max(largestPartial, QFileInfo(partialPath()).size()), log->finished()),
                             30000);

    QVERIFY2(largestPartial <= wanted.bytes, qPrintable(QStringLiteral("partial reached %1 bytes").arg(largestPartial)));
    for (const auto &event : log->events) {
        if (const auto *d = std::get_if<Downloading>(&event))
            QVERIFY2(d->received <= d->total, qPrintable(log->text()));
    }
    if (expected == QLatin1String("completed")) {
        QVERIFY2(std::holds_alternative<Completed>(log->terminal()), qPrintable(log->text()));
        QCOMPARE(fileSha(finalPath()), m_sha);
    } else {
        // The terminal event must be exactly a network failure carrying the row's detail text.
        QCOMPARE(log->terminal(), (DownloadEvent{Failed{FailureCategory::network, detail}}));
        QVERIFY(!QFile::exists(finalPath()));
    }
    if (partialAfter < 0)
        QVERIFY(!QFile::exists(partialPath()));
    else
        QCOMPARE(QFileInfo(partialPath()).size(), partialAfter);
    // A zero-size partial has nothing to compare, so only non-empty partials are checked byte for
    // byte.
    if (partialAfter > 0) {
        // What stays is still the file's own beginning, so a later resume is exact.
        QFile source(m_root.filePath(QStringLiteral("models/m.gguf")));
        QFile partial(partialPath());
        QVERIFY(source.open(QIODevice::ReadOnly) && partial.open(QIODevice::ReadOnly));
        QVERIFY(source.read(partialAfter) == partial.readAll());
    }

    QStringList asked;
    for (const auto &request : m_fake->requests())
        asked << request.toObject().value(QStringLiteral("range")).toString();
    // A body without a length ends when the server closes; on a loaded machine that close can race
    // the request on the connection, and the download then asks again from the same place. What
    // matters here is that it asked for nothing else and finished with the right file.
    if (query == QLatin1String("no_length=1") && asked.size() == ranges.size() + 1 && asked.first() == asked.last())
        asked.removeLast();
    QCOMPARE(asked, ranges);
}

// A models folder that cannot be made or a final name that cannot be given is not a full disk.
void TestModelDownload::folderAndRenameFailuresAreNotDiskSpace()
{
    FixedDiskInfo disk(DiskInfo::unknownFreeBytes);
    const auto base = m_base;
    const auto urls = [base](const ModelCatalogEntry &e) { return model_sources::downloadUrlFor(e, base); };

    // A file where the models folder's parent should be.
    const QString blocker = m_work.filePath(QStringLiteral("not-a-folder"));
    {
        // The inner scope closes the empty file, so a regular file exists where the service must
        // create a folder beneath it.
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString blockedDir = blocker + QStringLiteral("/models");
    DefaultModelDownloadService blocked(m_client.get(), &disk, [blockedDir]() -> std::optional<QString> { return blockedDir; },
                                        urls, fastSettings());
    auto first = start(blocked, entry({}));
    auto firstLog = record(*first);
    QTRY_VERIFY_WITH_TIMEOUT(firstLog->finished(), 10000);
    // The failure is the only event, categorised unknown rather than disk, and it comes before any
    // request is sent.
    QCOMPARE(firstLog->events.size(), 1);
    const Failed mkdirFailure = std::get<Failed>(firstLog->terminal());
    QCOMPARE(toString(mkdirFailure.category), QStringLiteral("unknown"));
    QVERIFY2(mkdirFailure.detail.startsWith(QStringLiteral("cannot create the models folder ") + blockedDir + QStringLiteral(": ")),
             qPrintable(mkdirFailure.detail));
    QCOMPARE(m_fake->requests().size(), 0);

    // A folder under the final name: every byte arrives and verifies, the rename fails.
    QVERIFY(QDir().mkpath(finalPath() + QStringLiteral("/inside")));
    // A second service on the real models folder. The folder at the final name has a child, so
    // renaming the partial onto it fails.
    DefaultModelDownloadService service(m_client.get(), &disk, [this]() -> std::optional<QString> { return modelsDir(); },
                                        urls, fastSettings());
    auto second = start(service, entry({}));
    auto secondLog = record(*second);
    QTRY_VERIFY_WITH_TIMEOUT(secondLog->finished(), 30000);
    const auto *renameFailure = std::get_if<Failed>(&secondLog->terminal());
    QVERIFY2(renameFailure, qPrintable(secondLog->text()));
    QCOMPARE(toString(renameFailure->category), QStringLiteral("unknown"));
    QVERIFY2(renameFailure->detail.startsWith(QStringLiteral("cannot rename ") + partialPath() + QStringLiteral(" to ")
                                              + finalPath() + QStringLiteral(": ")),
             qPrintable(renameFailure->detail));
    // After the failed rename, the verified partial is kept and still hashes to the served file.
    QCOMPARE(fileSha(partialPath()), m_sha);
}

void TestModelDownload::progressAndHeaders()
{
    FixedDiskInfo disk(DiskInfo::unknownFreeBytes);
    const auto base = m_base;
    DefaultModelDownloadService service(
        m_client.get(), &disk, [this]() -> std::optional<QString> { return modelsDir(); },
        [base](const ModelCatalogEntry &e) { return model_sources::downloadUrlFor(e, base); }, fastSettings());
    auto handle = start(service, entry(QStringLiteral("rate=1000000")));
    auto log = record(*handle);
    QTRY_VERIFY_WITH_TIMEOUT(log->finished(), 30000);
    QVERIFY2(std::holds_alternative<Completed>(log->terminal()), qPrintable(log->text()));

    // Progress is monotonic, ends at the total, and is spaced at least 5 % or 250 ms apart.
    QList<Downloading> progress;
    for (const auto &event : log->events) {
        if (const auto *d = std::get_if<Downloading>(&event))
            progress << *d;
    }
    QVERIFY(progress.size() >= 3);
    // First progress is 0 of 262144 and the last is 262144 of 262144, neither resumed.
    QCOMPARE(progress.first(), (Downloading{0, fileSize, false}));
    QCOMPARE(progress.last(), (Downloading{fileSize, fileSize, false}));
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i].received >= progress[i - 1].received);
    // Bounds the count of progress events, so they are throttled rather than emitted for every
    // chunk.
    QVERIFY2(progress.size() <= 2 + 20 + 4, qPrintable(log->text()));

    // The first logged request must carry the app version and platform the client stamps on its
    // requests.
    const QJsonObject request = m_fake->requests().first().toObject();
    QCOMPARE(request.value(QStringLiteral("x_app_version")).toString(), QString::fromLatin1(build::version));
    QCOMPARE(request.value(QStringLiteral("x_platform")).toString(), QStringLiteral("linux"));
}

void TestModelDownload::diskSpace_data()
{
    QTest::addColumn<qint64>("partialBytes");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<bool>("downloads");
    // The default margin is the extra free space demanded beyond the bytes still to fetch. The
    // rows show that bytes already in the partial are subtracted from the need.
    const qint64 margin = DownloadSettings{}.freeSpaceMargin;
    QTest::newRow("exactly enough") << qint64(0) << fileSize + margin << true;
    QTest::newRow("one byte short") << qint64(0) << fileSize + margin - 1 << false;
    // Example: 100000 bytes on disk leave 162144 to fetch, so 162144 + margin free is just enough.
    QTest::newRow("partial counts toward the need") << qint64(100000) << fileSize - 100000 + margin << true;
}

void TestModelDownload::diskSpace()
{
    QFETCH(qint64, partialBytes);
    QFETCH(qint64, freeBytes);
    QFETCH(bool, downloads);
    if (partialBytes > 0)
        writePartial(partialBytes);
    FixedDiskInfo disk(freeBytes);
    const auto base = m_base;
    DefaultModelDownloadService service(
        m_client.get(), &disk, [this]() -> std::optional<QString> { return modelsDir(); },
        [base](const ModelCatalogEntry &e) { return model_sources::downloadUrlFor(e, base); }, fastSettings());
    auto handle = start(service, entry({}));
    auto log = record(*handle);
    QTRY_VERIFY_WITH_TIMEOUT(log->finished(), 30000);
    if (downloads) {
        QVERIFY2(std::holds_alternative<Completed>(log->terminal()), qPrintable(log->text()));
    } else {
        // A refused start emits only the disk failure with detail insufficient_space and sends no
        // request.
        QCOMPARE(log->events.size(), 1);
        QCOMPARE(log->terminal(), (DownloadEvent{Failed{FailureCategory::disk, QStringLiteral("insufficient_space")}}));
        QCOMPARE(m_fake->requests().size(), 0);
    }
}

void TestModelDownload::cancelMidwayKeepsPartialAndResumes()
{
    FixedDiskInfo disk(DiskInfo::unknownFreeBytes);
    const auto base = m_base;
    DefaultModelDownloadService service(
        m_client.get(), &disk, [this]() -> std::optional<QString> { return modelsDir(); },
        [base](const ModelCatalogEntry &e) { return model_sources::downloadUrlFor(e, base); }, fastSettings());
    const ModelCatalogEntry slow = entry(QStringLiteral("rate=200000"));
    auto handle = start(service, slow);
    auto log = record(*handle);
    // Waits until more than 40000 bytes are on disk, so the cancel lands mid-body.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partialPath()).size() > 40000, 10000);
    handle->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(log->finished(), 5000);
    // Cancelling ends as a cancelled failure with empty detail.
    QCOMPARE(log->terminal(), (DownloadEvent{Failed{FailureCategory::cancelled, {}}}));
    const qint64 kept = QFileInfo(partialPath()).size();
    // The partial is kept at its mid-download size rather than deleted.
    QVERIFY(kept > 40000 && kept < fileSize);
    QVERIFY(!QFile::exists(finalPath()));

    // Reset so the first logged request of the second run is its own.
    m_fake->reset();
    // The same service accepts a new start once the first has ended, and the download resumes at
    // exactly the kept size.
    auto again = start(service, entry({}));
    auto secondLog = record(*again);
    QTRY_VERIFY_WITH_TIMEOUT(secondLog->finished(), 30000);
    QVERIFY2(std::holds_alternative<Completed>(secondLog->terminal()), qPrintable(secondLog->text()));
    QCOMPARE(m_fake->requests().first().toObject().value(QStringLiteral("range")).toString(),
             QStringLiteral("bytes=%1-").arg(kept));
    QCOMPARE(fileSha(finalPath()), m_sha);
}

void TestModelDownload::cancelDuringPauseEndsBeforeNextRequest()
{
    FixedDiskInfo disk(DiskInfo::unknownFreeBytes);
    DownloadSettings settings = fastSettings();
    // Three 3000 ms retry pauses. With 503 every time, the download waits in the first pause after
    // one request.
    settings.retryPausesMs = {3000, 3000, 3000};
    const auto base = m_base;
    DefaultModelDownloadService service(
        m_client.get(), &disk, [this]() -> std::optional<QString> { return modelsDir(); },
        [base](const ModelCatalogEntry &e) { return model_sources::downloadUrlFor(e, base); }, settings);
    auto handle = start(service, entry(QStringLiteral("status=503&times=9")));
    auto log = record(*handle);
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->requests().size(), 1, 5000);
    // Gives the first 503 time to be answered before cancelling.
    QTest::qWait(200);
    QElapsedTimer timer;
    timer.start();
    handle->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(log->finished(), 2000);
    // Finishing within 1000 ms shows that cancel cuts the 3000 ms pause short. The count staying
    // at 1 shows that no retry was sent.
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(log->terminal(), (DownloadEvent{Failed{FailureCategory::cancelled, {}}}));
    QCOMPARE(m_fake->requests().size(), 1);
}

void TestModelDownload::oneDownloadAtATime()
{
    FixedDiskInfo disk(DiskInfo::unknownFreeBytes);
    const auto base = m_base;
    DefaultModelDownloadService service(
        m_client.get(), &disk, [this]() -> std::optional<QString> { return modelsDir(); },
        [base](const ModelCatalogEntry &e) { return model_sources::downloadUrlFor(e, base); }, fastSettings());
    auto handle = start(service, entry(QStringLiteral("rate=500000")));
    auto log = record(*handle);
    // While a download runs, a second start on the same service throws instead of queueing.
    QVERIFY_THROWS_EXCEPTION(ConcurrentDownloadException, service.start(entry({})));
    QTRY_VERIFY_WITH_TIMEOUT(log->finished(), 30000);
    // Once the first download has finished, the same service accepts a new start.
    auto next = start(service, entry({}));
    auto nextLog = record(*next);
    QTRY_VERIFY_WITH_TIMEOUT(nextLog->finished(), 30000);
    QVERIFY(std::holds_alternative<Completed>(nextLog->terminal()));
}

void TestModelDownload::unresolvedModelsFolder()
{
    FixedDiskInfo disk(DiskInfo::unknownFreeBytes);
    // Built without the URL function or settings. The folder function returns nullopt, and start
    // throws runtime_error with that message rather than emitting a failure event.
    DefaultModelDownloadService service(m_client.get(), &disk, []() -> std::optional<QString> { return std::nullopt; });
    try {
        service.start(entry({}));
        QFAIL("start succeeded without a models folder");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Install dir not yet resolved"));
    }
}

void TestModelDownload::apiClientKeepsOwnHeaders()
{
    HttpRequest request(m_fake->url(QStringLiteral("/models/m.gguf")));
    request.setRawHeader("X-App-Version", "9.9.9");
    // stamp keeps a header already set on the request, but adds X-Platform when it is missing.
    ApiClient::stamp(request);
    QCOMPARE(request.rawHeader("X-App-Version"), QByteArray("9.9.9"));
    QCOMPARE(request.rawHeader("X-Platform"), QByteArray("linux"));

    // parseDownloadBase rejects plain http for a public host, accepts https, and accepts http on
    // localhost.
    QCOMPARE(model_sources::parseDownloadBase(QStringLiteral("http://example.com")), std::nullopt);
    QVERIFY(model_sources::parseDownloadBase(QStringLiteral("https://mirror.example.com")));
    QVERIFY(model_sources::parseDownloadBase(QStringLiteral("http://localhost:8080")));
}

// Runs the test object with a non-GUI application instance.
QTEST_GUILESS_MAIN(TestModelDownload)
#include "test_model_download.moc"
