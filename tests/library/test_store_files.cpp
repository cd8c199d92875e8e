// Opening existing files: upgrades of older schemas from checked-in fixtures, and files that
// cannot be opened (not a database, damaged, failing upgrade), which must stay untouched.
#include "library/app_database.h"
#include "library/store_error.h"
#include "store_test_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Every message the store logs while collectLog is installed lands here; each test clears it
// before installing the handler and restores the previous handler afterwards, so comparisons see
// only what was logged while the store was in use.
QStringList g_logLines;

// Ignores message type and context and keeps only the text, so tests can compare exact log lines
// such as "Prompt store: " followed by an error.
void collectLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_logLines << message;
}

// Returns the whole file, or an empty array when it cannot be opened; tests take this before and
// after using the store to prove not one byte changed.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows enough for several leaf pages, on a separate connection.
void addPrompts(const QString &path, int count)
{
    // The recursive CTE yields i = 1..count, and printf('%.500c', 'x') gives each row 500
    // characters of content, so 200 rows make about 100 KB spread over many leaf pages; damaging
    // only the last one leaves early rows such as 'p1' readable.
    execSql(path, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO prompts (title, content, created_at, updated_at, last_used_at) "
                                 "SELECT 'p' || i, printf('%.500c', 'x'), 1700000000, 1700000000, 1700000000 + i FROM n")
                      .arg(count));
}

// Runs an operation; "ok" or the text of the store error it threw.
template <typename T>
QString outcome(QCoro::Task<T> task)
{
    // awaitTask runs the task to completion; only StoreError is caught, so any other exception
    // escapes and fails the test.
    try {
        awaitTask(std::move(task));
        return QStringLiteral("ok");
    } catch (const StoreError &e) {
        return e.message();
    }
}

// These are the columns that exist before an upgrade adds folder_id, so the same query can compare
// prompt rows before and after an upgrade.
const QString kPromptColumns =
    QStringLiteral("SELECT id, title, content, created_at, updated_at, last_used_at, usage_count FROM prompts");

} // namespace

class TestStoreFiles : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

private slots:
    // Test mode points QStandardPaths at test locations, keeping runs away from the user's real
    // data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // A fresh directory for every test function and every data row, removed in cleanup(), so
        // each case starts with no database file.
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("corvane.db"));
    }
    void cleanup() { m_dir.reset(); }

    // Each row: a fixture, the folders the upgrade must make (by name) and each prompt's folder
    // in id order ("" = unfiled).
    void upgrade_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("filing");
        // Folder names are listed in the order getAllFolders returns them, and filing gives each
        // prompt's folder name, with "" for no folder.
        QTest::newRow("v3, first spelling wins, first tag by name")
            << "v3_tags.sql" << QStringList{"Alpha", "Work"} << QStringList{"Work", "Alpha", ""};
        QTest::newRow("v3 without tags") << "v3_no_tags.sql" << QStringList{} << QStringList{"", ""};
        QTest::newRow("v2 with categories") << "v2_categories.sql" << QStringList{"Design"} << QStringList{"Design", ""};
        // Shortened to 100 code units (99 where the cut would split an emoji), trimmed again,
        // then de-duplicated as usual.
        const QString x100(100, 'x'), a99(99, 'a'), b99(99, 'b');
        // The expected folders hold one x100 that files the first two prompts, so two tags that
        // shorten to the same text become a single folder.
        QTest::newRow("over-long tags are shortened")
            << "v3_long_tags.sql" << QStringList{a99, b99, x100} << QStringList{x100, x100, a99, b99};
    }
    void upgrade()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, filing);
        // The old-schema file is built from the fixture and its prompt rows are recorded before
        // AppDatabase ever opens it.
        createDatabaseFromSql(m_path, dataFile(fixture));
        const QStringList rowsBefore = queryRows(m_path, kPromptColumns);

        {
            // The inner scope ends the AppDatabase before the file is inspected on separate
            // connections.
            AppDatabase db(m_path);
            QStringList names;
            // Maps ids to names so each prompt's folderId can be shown as a name; "?" stands for
            // an id with no folder and would fail the comparison.
            QHash<qint64, QString> nameById;
            for (const Folder &folder : awaitTask(db.getAllFolders())) {
                names << folder.name();
                nameById.insert(folder.id(), folder.name());
            }
            QCOMPARE(names, folders);
            QStringList filedUnder;
            for (const Prompt &prompt : awaitTask(db.getAllPrompts()))
                filedUnder << (prompt.folderId() ? nameById.value(*prompt.folderId(), "?") : QString());
            QCOMPARE(filedUnder, filing);
        }

        QCOMPARE(queryRows(m_path, kPromptColumns), rowsBefore);
        // Version 4 is the schema a new file also gets, so every fixture must end on it.
        QCOMPARE(queryRows(m_path, "PRAGMA user_version"), QStringList{"4"});
        // Only these objects may remain besides SQLite's own, so the upgrade leaves no extra table
        // or index behind.
        QCOMPARE(queryRows(m_path, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
                 QStringList({"folders", "folders_name_nocase", "prompts"}));
        // queryRows joins a row's columns with '|'.
        QCOMPARE(queryRows(m_path, "SELECT \"table\", \"from\", on_delete FROM pragma_foreign_key_list('prompts')"),
                 QStringList{"folders|folder_id|SET NULL"});
        // One creation time for every folder the upgrade made.
        QVERIFY(queryRows(m_path, "SELECT COUNT(DISTINCT created_at) FROM folders").first().toInt() <= 1);
    }

    void newFileGetsCurrentSchema()
    {
        {
            // Opening a path where no file exists creates the database, and its prompt list starts
            // empty.
            AppDatabase db(m_path);
            QVERIFY(awaitTask(db.getAllPrompts()).isEmpty());
        }
        QCOMPARE(queryRows(m_path, "PRAGMA user_version"), QStringList{"4"});
        QCOMPARE(queryRows(m_path, "PRAGMA journal_mode"), QStringList{"wal"});
        QCOMPARE(queryRows(m_path, "SELECT name FROM pragma_table_info('prompts')"),
                 QStringList({"id", "title", "content", "created_at", "updated_at", "last_used_at",
                              "usage_count", "folder_id"}));
        // The NOCASE collation makes folder names that differ only in letter case collide on the
        // unique index.
        QCOMPARE(queryRows(m_path, "SELECT sql FROM sqlite_master WHERE name = 'folders_name_nocase'"),
                 QStringList{"CREATE UNIQUE INDEX folders_name_nocase ON folders (name COLLATE NOCASE)"});
    }

    // A failure of the moment while opening leaves the store usable: the next operation opens it.
    void transientOpenFailure_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("directory not there yet") << "no-directory" << "unable to open database file";
        QTest::newRow("busy past the timeout") << "busy" << "database is locked";
    }
    void transientOpenFailure()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString path = m_path;
        std::unique_ptr<ExclusiveLock> lock;
        if (kind == "no-directory") {
            // A file where the directory should be, as when a mount is briefly missing.
            path = m_dir->filePath("data/corvane.db");
            // Opening write-only creates an empty regular file named "data", so the database's
            // directory cannot exist at that path.
            QFile blocker(m_dir->filePath("data"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            createDatabaseFromSql(path, dataFile("v3_tags.sql"));
            // The lock stays held until reset, so the store's open waits out its busy timeout and
            // then fails.
            lock = std::make_unique<ExclusiveLock>(path);
        }

        g_logLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectLog);
        AppDatabase db(path);
        // The first operation performs the open, so its error is the open failure.
        const QString failed = outcome(db.getAllFolders());
        // Each try waits out the busy timeout; one is enough there.
        const QString failedAgain = kind == "busy" ? failed : outcome(db.getAllPrompts());
        // Removing the blocker and releasing the lock clear the cause, and the next operation
        // opens the file.
        if (kind == "no-directory")
            QVERIFY(QFile::remove(m_dir->filePath("data")));
        lock.reset();
        const QString recovered = outcome(db.createPrompt("t", "c"));
        qInstallMessageHandler(previous);

        QVERIFY2(failed.startsWith("cannot open " + path + ": ") && failed.contains(reason), qPrintable(failed));
        QCOMPARE(failedAgain, failed);
        QCOMPARE(recovered, QStringLiteral("ok"));
        // A single log line even when two operations failed with the same message.
        QCOMPARE(g_logLines, QStringList{"Prompt store: " + failed});
        // The open that recovered also brought the file to the current schema.
        QCOMPARE(queryRows(path, "PRAGMA user_version"), QStringList{"4"});
        QCOMPARE(queryRows(path, "SELECT count(*) FROM prompts WHERE title = 't'"), QStringList{"1"});
    }

    // Damaged data pages under an intact header and schema: reads go on where they can, but
    // from the first sign of damage nothing more is written and the file keeps every byte.
    void damagedDataPage_data()
    {
        QTest::addColumn<bool>("wal");
        // Found by the check before the switch to WAL, which then does not happen.
        QTest::newRow("not yet in WAL mode") << false;
        // Found by the first operation that reads the damaged page.
        QTest::newRow("already in WAL mode") << true;
    }
    void damagedDataPage()
    {
        QFETCH(bool, wal);
        {
            // The first open creates the file in WAL mode; the scope closes it before the file is
            // changed from outside.
            AppDatabase db(m_path);
            awaitTask(db.getAllPrompts());
        }
        // Returning to a rollback journal makes the next open see a file not yet in WAL mode.
        if (!wal)
            execSql(m_path, "PRAGMA journal_mode = DELETE");
        addPrompts(m_path, 200);
        damageLastLeafPage(m_path, "prompts");
        // A plain connection's full scan already fails, so the damage is real before the store
        // meets it.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, queryRows(m_path, "SELECT count(*) FROM prompts"));
        const QByteArray bytesBefore = readAll(m_path);

        g_logLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectLog);
        QStringList outcomes;
        {
            AppDatabase db(m_path);
            // Row 1 sits on an early, undamaged page, so this point read still succeeds.
            const std::optional<Prompt> first = awaitTask(db.getPrompt(1));
            outcomes << (first ? first->title() : QStringLiteral("none"));
            // A full scan reaches the damaged page.
            outcomes << outcome(db.getAllPrompts());
            outcomes << outcome(db.createPrompt("t", "c"));
            outcomes << outcome(db.incrementUsage(1));
            outcomes << outcome(db.getOrCreateFolder("Work"));
            outcomes << (awaitTask(db.getPrompt(1))->usageCount() == 0 ? "unchanged" : "changed");
        }
        qInstallMessageHandler(previous);

        QCOMPARE(outcomes.at(0), QStringLiteral("p1"));
        QVERIFY2(outcomes.at(1).contains("malformed"), qPrintable(outcomes.at(1)));
        const QString refused = "the prompt library file " + m_path + " is damaged, so changes are not saved";
        // Outcomes 2 to 4 are the three writes, each refused once damage has been seen.
        for (int i = 2; i <= 4; ++i)
            QVERIFY2(outcomes.at(i).startsWith(refused), qPrintable(outcomes.at(i)));
        // incrementUsage was refused, so the usage count of prompt 1 is still 0.
        QCOMPARE(outcomes.at(5), QStringLiteral("unchanged"));
        // Damage is logged once, although three writes were refused.
        QCOMPARE(g_logLines.size(), 1);
        QVERIFY2(g_logLines.first().startsWith("Prompt store: " + m_path + " is damaged (")
                     && g_logLines.first().endsWith("); nothing more is written to it"),
                 qPrintable(g_logLines.first()));
        QCOMPARE(readAll(m_path), bytesBefore);
        // No rollback journal may be left beside the file.
        QVERIFY(!QFile::exists(m_path + "-journal"));
    }

    // The folder's ON DELETE SET NULL holds for a file upgraded from tags, opened again later.
    void upgradedFileUnfilesPromptsOfADeletedFolderAfterReopening()
    {
        createDatabaseFromSql(m_path, dataFile("v3_tags.sql"));
        {
            AppDatabase db(m_path);
            // The first open performs the upgrade; the second AppDatabase then checks the foreign
            // key on a later connection.
            QCOMPARE(awaitTask(db.getAllFolders()).size(), 2);
        }
        AppDatabase db(m_path);
        const Folder alpha = *awaitTask(db.getFolderByName("Alpha"));
        QCOMPARE(awaitTask(db.getPrompt(2))->folderId(), std::optional<qint64>(alpha.id()));
        QCOMPARE(awaitTask(db.deleteFolder(alpha.id())), 1);
        QCOMPARE(awaitTask(db.getPrompt(2))->folderId(), std::nullopt);
        // Prompt 1 keeps its folder; prompt 2 lost Alpha, and prompt 3 had no folder to begin
        // with.
        QCOMPARE(queryRows(m_path, "SELECT id, folder_id IS NULL FROM prompts ORDER BY id"),
                 QStringList({"1|0", "2|1", "3|1"}));
    }

    void unusableFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database") << "text" << "file is not a database";
        QTest::newRow("damaged schema page") << "damaged" << "malformed";
        QTest::newRow("upgrade fails half-way") << "half-upgraded" << "duplicate column name: folder_id";
        // Its upgrade would write into it, and an old schema cannot be served without one.
        QTest::newRow("old schema, damaged data page") << "damaged-old" << "the file is damaged";
    }
    void unusableFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind == "text") {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 200 copies of a text line go well past SQLite's 100-byte header, and the file does
            // not begin with its signature.
            file.write(QByteArray("These are my prompts, not a database.\n").repeated(200));
        } else if (kind == "damaged") {
            createDatabaseFromSql(m_path, dataFile("v3_no_tags.sql"));
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(100); // the schema table's page header, right after the file header
            // Forty 0xFF bytes overwrite page 1's header, making the schema unreadable.
            file.write(QByteArray(40, '\xff'));
        } else if (kind == "damaged-old") {
            createDatabaseFromSql(m_path, dataFile("v3_no_tags.sql"));
            addPrompts(m_path, 200);
            damageLastLeafPage(m_path, "prompts");
        } else {
            // The fixture already has folder_id, so the step that adds it fails.
            createDatabaseFromSql(m_path, dataFile("v3_half_upgraded.sql"));
        }
        const QByteArray bytesBefore = readAll(m_path);

        g_logLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectLog);
        QStringList errors;
        {
            AppDatabase db(m_path);
            // Read, then write, then read: the write in the middle shows that writes meet the same
            // failure.
            for (int attempt = 0; attempt < 3; ++attempt) {
                try {
                    if (attempt == 1)
                        awaitTask(db.createPrompt("t", "c"));
                    else
                        awaitTask(db.getAllPrompts());
                    errors << "no error";
                } catch (const SqliteError &e) {
                    errors << e.message();
                }
            }
        }
        qInstallMessageHandler(previous);

        const QString expected = QStringLiteral("cannot open ") + m_path + QStringLiteral(": ");
        QCOMPARE(errors.size(), 3);
        QVERIFY2(errors.first().startsWith(expected) && errors.first().contains(reason), qPrintable(errors.first()));
        // All three attempts report exactly the same message.
        QCOMPARE(errors.count(errors.first()), 3);
        // Logged once, although the open failed three times.
        QCOMPARE(g_logLines, QStringList{QStringLiteral("Prompt store: ") + errors.first()});
        QCOMPARE(readAll(m_path), bytesBefore);
        // Only the database file may remain; no journal, WAL or shared-memory file may appear
        // beside it.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"corvane.db"});
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestStoreFiles)
#include "test_store_files.moc"
