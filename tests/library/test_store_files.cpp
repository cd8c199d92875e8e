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

QStringList g_logLines;

void collectLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_logLines << message;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kPromptColumns =
    QStringLiteral("SELECT id, title, content, created_at, updated_at, last_used_at, usage_count FROM prompts");

} // namespace

class TestStoreFiles : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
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
        QTest::newRow("v3, first spelling wins, first tag by name")
            << "v3_tags.sql" << QStringList{"Alpha", "Work"} << QStringList{"Work", "Alpha", ""};
        QTest::newRow("v3 without tags") << "v3_no_tags.sql" << QStringList{} << QStringList{"", ""};
        QTest::newRow("v2 with categories") << "v2_categories.sql" << QStringList{"Design"} << QStringList{"Design", ""};
        // Shortened to 100 code units (99 where the cut would split an emoji), trimmed again,
        // then de-duplicated as usual.
        const QString x100(100, 'x'), a99(99, 'a'), b99(99, 'b');
        QTest::newRow("over-long tags are shortened")
            << "v3_long_tags.sql" << QStringList{a99, b99, x100} << QStringList{x100, x100, a99, b99};
    }
    void upgrade()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, filing);
        createDatabaseFromSql(m_path, dataFile(fixture));
        const QStringList rowsBefore = queryRows(m_path, kPromptColumns);

        {
            AppDatabase db(m_path);
            QStringList names;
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
        QCOMPARE(queryRows(m_path, "PRAGMA user_version"), QStringList{"4"});
        QCOMPARE(queryRows(m_path, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
                 QStringList({"folders", "folders_name_nocase", "prompts"}));
        QCOMPARE(queryRows(m_path, "SELECT \"table\", \"from\", on_delete FROM pragma_foreign_key_list('prompts')"),
                 QStringList{"folders|folder_id|SET NULL"});
        // One creation time for every folder the upgrade made.
        QVERIFY(queryRows(m_path, "SELECT COUNT(DISTINCT created_at) FROM folders").first().toInt() <= 1);
    }

    void newFileGetsCurrentSchema()
    {
        {
            AppDatabase db(m_path);
            QVERIFY(awaitTask(db.getAllPrompts()).isEmpty());
        }
        QCOMPARE(queryRows(m_path, "PRAGMA user_version"), QStringList{"4"});
        QCOMPARE(queryRows(m_path, "PRAGMA journal_mode"), QStringList{"wal"});
        QCOMPARE(queryRows(m_path, "SELECT name FROM pragma_table_info('prompts')"),
                 QStringList({"id", "title", "content", "created_at", "updated_at", "last_used_at",
                              "usage_count", "folder_id"}));
        QCOMPARE(queryRows(m_path, "SELECT sql FROM sqlite_master WHERE name = 'folders_name_nocase'"),
                 QStringList{"CREATE UNIQUE INDEX folders_name_nocase ON folders (name COLLATE NOCASE)"});
    }

    void unusableFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database") << "text" << "file is not a database";
        QTest::newRow("damaged schema page") << "damaged" << "malformed";
        QTest::newRow("upgrade fails half-way") << "half-upgraded" << "duplicate column name: folder_id";
    }
    void unusableFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind == "text") {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("These are my prompts, not a database.\n").repeated(200));
        } else if (kind == "damaged") {
            createDatabaseFromSql(m_path, dataFile("v3_no_tags.sql"));
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(100); // the schema table's page header, right after the file header
            file.write(QByteArray(40, '\xff'));
        } else {
            createDatabaseFromSql(m_path, dataFile("v3_half_upgraded.sql"));
        }
        const QByteArray bytesBefore = readAll(m_path);

        g_logLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectLog);
        QStringList errors;
        {
            AppDatabase db(m_path);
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
        QCOMPARE(errors.count(errors.first()), 3);
        QCOMPARE(g_logLines, QStringList{QStringLiteral("Prompt store: ") + errors.first()});
        QCOMPARE(readAll(m_path), bytesBefore);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"corvane.db"});
    }
};

QTEST_GUILESS_MAIN(TestStoreFiles)
#include "test_store_files.moc"
