/*
 * Qt Test suite that drives ImportExportService against a real AppDatabase in a fresh temporary
 * directory, with its file dialogs answered by a scripted stub. Each test writes or generates
 * Markdown, runs the service's coroutine tasks to completion through awaitTask, and reads the
 * library back with raw SQL as "title|content|folder" rows in storage order. init builds
 * directory, database, dialogs and service in that order for every test function and data row;
 * cleanup tears them down in reverse. The tests cover the three import modes and their counters,
 * the summary message, the export format, cancelled dialogs, unreadable files, part-way store
 * failures and round trips between two databases.
 */
#include "library/import_export_service.h"
#include "markdown_generator.h"
#include "store_test_support.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::testing;

// Registering both types lets QTest::addColumn and QFETCH carry them in data-driven rows.
Q_DECLARE_METATYPE(corvane::ImportMode)
Q_DECLARE_METATYPE(corvane::ImportResult)

namespace corvane {
// Found by argument-dependent lookup, so QCOMPARE can print both ImportResult values on a
// mismatch; QTest frees the returned buffer with delete[], which is why it is copied with qstrdup.
inline char *toString(const ImportResult &result)
{
    return qstrdup(result.toString().toUtf8().constData());
}
} // namespace corvane

namespace {

// Answers the file dialogs with a path chosen by the test (empty: cancelled) and records what
// was asked. `beforeAnswer` runs when the user "clicks", e.g. to remove the chosen file.
class AnsweringFileDialogs : public FileDialogs {
public:
    // Returned unchanged from either dialog; an empty string plays the part of a cancelled dialog.
    QString answer;
    std::function<void()> beforeAnswer;
    // One entry per dialog shown, its fields joined by '|', e.g. "open|Import Prompts|md", so a
    // test can check both the title and how many dialogs were opened.
    QStringList asked;

    QCoro::Task<QString> chooseSaveFile(QString title, QString fileName, QString extension) override
    {
        asked.append(QStringList{QStringLiteral("save"), title, fileName, extension}.join(u'|'));
        // Runs after the question is recorded and before the path is handed back, so a test can
        // change the file between the user's choice and the service's read.
        if (beforeAnswer)
            beforeAnswer();
        co_return QString(answer); // a copy: QCoro's co_return moves from an lvalue
    }
    QCoro::Task<QString> chooseOpenFile(QString title, QString extension) override
    {
        asked.append(QStringList{QStringLiteral("open"), title, extension}.join(u'|'));
        if (beforeAnswer)
            beforeAnswer();
        co_return QString(answer); // a copy: QCoro's co_return moves from an lvalue
    }
};

// Truncate makes sure a longer file already at the path is fully replaced. A failed QVERIFY only
// returns from this helper, but the calling test is still marked failed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A missing file yields a marker, not an empty array, so comparing against QByteArray() proves
// that the file exists and is empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// "title|content|folder" per stored prompt in storage order; the folder as stored, "-" for none.
const char *kLibrarySql =
    "SELECT p.title, p.content, COALESCE(f.name, '-') FROM prompts p "
    "LEFT JOIN folders f ON f.id = p.folder_id ORDER BY p.id";

} // namespace

// Every test runs against its own temporary directory, so state never leaks between test functions
// or data rows.
class TestImportExport : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDatabase> m_db;
    AnsweringFileDialogs m_dialogs;
    // Holds references to m_db and m_dialogs, so it must be destroyed before either; cleanup
    // resets it first.
    std::unique_ptr<ImportExportService> m_service;

    QString dbPath() const { return m_dir->filePath(QStringLiteral("corvane.db")); }
    QString filePath(const QString &name) const { return m_dir->filePath(name); }
    // Reads through its own connection to the database file, so it sees only what the service has
    // actually written.
    QStringList library() const { return queryRows(dbPath(), QString::fromLatin1(kLibrarySql)); }
    QStringList folders() const { return queryRows(dbPath(), QStringLiteral("SELECT name FROM folders ORDER BY id")); }

    // Stores "title|content|folder" rows ("-" for no folder) through the store's own operations.
    void store(const QStringList &rows)
    {
        // Fields are split on '|', so titles, contents and folder names given here must not
        // contain that character; an empty title is allowed.
        for (const QString &row : rows) {
            const QStringList f = row.split(u'|');
            std::optional<qint64> folderId;
            // Folders are created on demand, so rows that name the same folder share it.
            if (f[2] != u"-")
                folderId = awaitTask(m_db->getOrCreateFolder(f[2]))->id();
            awaitTask(m_db->createPrompt(f[0], f[1], folderId));
        }
    }

    // Always writes to the same in.md, overwriting earlier content, and answers the open dialog
    // with it, so the import goes through the same path a user would take.
    Result<ImportResult> importText(const QString &text, ImportMode mode)
    {
        const QString path = filePath(QStringLiteral("in.md"));
        writeFile(path, text.toUtf8());
        m_dialogs.answer = path;
        return awaitTask(m_service->importFromFile(mode));
    }

    // The technical message is checked only by prefix because details such as the SQLite error
    // text follow it; the message shown to the user must match exactly.
    static void verifyFailure(const AppException &error, const QString &message, const QString &userMessage)
    {
        QVERIFY2(error.message().startsWith(message), qPrintable(error.toString()));
        QCOMPARE(error.userMessage(), std::optional<QString>(userMessage));
    }

private slots:
    // Redirects standard locations to test folders, so nothing touches a real user's data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = std::make_unique<AppDatabase>(dbPath());
        // Reassigning a default-constructed stub clears the answer, the hook and the recorded
        // questions left by the previous test.
        m_dialogs = AnsweringFileDialogs();
        m_service = std::make_unique<ImportExportService>(*m_db, m_dialogs);
    }
    // Reverse order of construction: the service first, then the database, then the directory that
    // holds its file.
    void cleanup()
    {
        m_service.reset();
        m_db.reset();
        m_dir.reset();
    }

    // Each row: the library before, the file, the mode; the counters and the library after
    // (storage order, folder names as stored).
    void importModes_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("file");
        QTest::addColumn<ImportMode>("mode");
        // Same order as the first four ImportResult fields, e.g. "1 1 0 1" is one imported, one
        // skipped, none replaced, one folder created.
        QTest::addColumn<QString>("counters"); // imported skipped replaced foldersCreated
        QTest::addColumn<QStringList>("after");
        const auto skip = ImportMode::skipDuplicates;
        const auto replace = ImportMode::replaceExisting;
        const auto asNew = ImportMode::importAsNew;

        // A matches the stored prompt and is skipped; B is created along with its new folder W.
        QTest::newRow("skip: stored duplicate skipped, others created")
            << QStringList{"A|a|-"} << "# A\n\na\n\n---\n\n# B\nFolder: W\n\nb\n" << skip << "1 1 0 1"
            << QStringList{"A|a|-", "B|b|W"};
        // Duplicates are checked against prompts created earlier in the same import, not only
        // against the library as it was before.
        QTest::newRow("skip: duplicate of a section imported earlier")
            << QStringList{} << "# A\n\na\n\n---\n\n# A\n\na\n" << skip << "1 1 0 0" << QStringList{"A|a|-"};
        // "A/A" and "a/a" each differ from the stored "A/a" in case only, so both are new.
        QTest::newRow("skip: title and content compared case-sensitively")
            << QStringList{"A|a|-"} << "# A\n\nA\n\n---\n\n# a\n\na\n" << skip << "2 0 0 0"
            << QStringList{"A|a|-", "A|A|-", "a|a|-"};
        // Replacing takes the folder from the file; a missing Folder line clears the prompt's
        // folder.
        QTest::newRow("replace: listed without folder becomes unfiled")
            << QStringList{"A|a|W"} << "# A\n\na\n" << replace << "0 0 1 0" << QStringList{"A|a|-"};
        QTest::newRow("replace: listed under a new folder moves there")
            << QStringList{"A|a|W"} << "# A\nFolder: New\n\na\n" << replace << "0 0 1 1" << QStringList{"A|a|New"};
        // Of two equal stored prompts, only the one stored first is updated; the other keeps no
        // folder.
        QTest::newRow("replace: only the first of equal stored prompts")
            << QStringList{"A|a|-", "A|a|-"} << "# A\nFolder: W\n\na\n" << replace << "0 0 1 1"
            << QStringList{"A|a|W", "A|a|-"};
        // Both sections replace the same stored prompt, so replaced is 2 and both X and Y are
        // created, but the later section decides the folder.
        QTest::newRow("replace: twice in one file, the last folder stays")
            << QStringList{"A|a|-"} << "# A\nFolder: X\n\na\n\n---\n\n# A\nFolder: Y\n\na\n" << replace << "0 0 2 2"
            << QStringList{"A|a|Y"};
        // The first section creates A in X; the second matches that new prompt and replaces it,
        // leaving it unfiled.
        QTest::newRow("replace: a section created earlier in the same file")
            << QStringList{} << "# A\nFolder: X\n\na\n\n---\n\n# A\n\na\n" << replace << "1 0 1 1"
            << QStringList{"A|a|-"};
        QTest::newRow("as new: duplicates created")
            << QStringList{"A|a|-"} << "# A\n\na\n\n---\n\n# A\n\na\n" << asNew << "2 0 0 0"
            << QStringList{"A|a|-", "A|a|-", "A|a|-"};
        // Folder names are matched case-insensitively within one file; the folder keeps the
        // spelling seen first.
        QTest::newRow("folder names differing in case: one folder, first spelling")
            << QStringList{} << "# A\nFolder: work\n\na\n\n---\n\n# B\nFolder: WORK\n\nb\n" << asNew << "2 0 0 1"
            << QStringList{"A|a|work", "B|b|work"};
        // The name is trimmed and matched case-insensitively to the stored "Work", so no folder is
        // created.
        QTest::newRow("stored folder found without regard to case")
            << QStringList{"Z|z|Work"} << "# A\nFolder:  WORK \n\na\n" << asNew << "1 0 0 0"
            << QStringList{"Z|z|Work", "A|a|Work"};
        // From an older Tags line, the empty entry is ignored and "mail" becomes the folder; "x"
        // leaves no trace in the result.
        QTest::newRow("legacy tags line")
            << QStringList{} << "# A\nTags: , mail, x\n\na\n" << asNew << "1 0 0 1" << QStringList{"A|a|mail"};
        // LF and CRLF mixed in one file, with the last section ending in LF, still gives three
        // sections.
        QTest::newRow("mixed line ends: every section")
            << QStringList{} << "# A\r\n\r\na\r\n\r\n---\r\n\r\n# B\r\n\r\nb\r\n\r\n---\r\n\r\n# C\r\n\r\nc\n"
            << asNew << "3 0 0 0" << QStringList{"A|a|-", "B|b|-", "C|c|-"};
        // CRLF inside a body is stored as "\n": the two lines "a" and "b" become "a\nb".
        QTest::newRow("CRLF file: every section")
            << QStringList{} << "# A\r\nFolder: W\r\n\r\na\r\nb\r\n\r\n---\r\n\r\n# B\r\n\r\nc\r\n" << asNew
            << "2 0 0 1" << QStringList{"A|a\nb|W", "B|c|-"};
    }
    void importModes()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, file);
        QFETCH(ImportMode, mode);
        QFETCH(QString, counters);
        QFETCH(QStringList, after);
        store(before);
        const Result<ImportResult> result = importText(file, mode);
        QVERIFY2(result.isSuccess(), qPrintable(result.toString()));
        const ImportResult &r = result.value();
        QCOMPARE(QStringLiteral("%1 %2 %3 %4").arg(r.imported).arg(r.skipped).arg(r.replaced).arg(r.foldersCreated),
                 counters);
        QCOMPARE(library(), after);
        // Exactly one open dialog with this title and extension, whatever the mode.
        QCOMPARE(m_dialogs.asked, QStringList{QStringLiteral("open|Import Prompts|md")});
    }

    // A replaced prompt keeps its dates of creation and last use and its use count.
    void replaceKeepsUsage()
    {
        store({QStringLiteral("A|a|-")});
        // The only prompt in a fresh database.
        const qint64 id = awaitTask(m_db->getAllPrompts()).first().id();
        awaitTask(m_db->incrementUsage(id));
        // Two uses, so a count of 2 after the import shows the count was carried over rather than
        // reset.
        awaitTask(m_db->incrementUsage(id));
        const Prompt before = *awaitTask(m_db->getPrompt(id));
        QVERIFY(importText(QStringLiteral("# A\nFolder: F\n\na\n"), ImportMode::replaceExisting).isSuccess());
        const Prompt after = *awaitTask(m_db->getPrompt(id));
        QCOMPARE(after.createdAt(), before.createdAt());
        QCOMPARE(after.lastUsedAt(), before.lastUsedAt());
        QCOMPARE(after.usageCount(), 2);
        // The new folder F is set, which shows the replacement really took place on this id.
        QVERIFY(after.folderId().has_value());
    }

    void message_data()
    {
        QTest::addColumn<ImportResult>("result");
        QTest::addColumn<QString>("message");
        // An all-zero result has its own wording rather than an empty string.
        QTest::newRow("nothing") << ImportResult{} << "No changes made";
        // Initializer order is imported, skipped, replaced, foldersCreated, but the message lists
        // imported, replaced, skipped, then folders.
        QTest::newRow("one of each") << ImportResult{1, 1, 1, 1} << "1 prompt imported, 1 replaced, 1 skipped, 1 folder imported";
        QTest::newRow("plurals") << ImportResult{3, 4, 5, 2} << "3 prompts imported, 5 replaced, 4 skipped, 2 folders imported";
        QTest::newRow("zeros left out") << ImportResult{0, 7, 0, 0} << "7 skipped";
        // The fifth and sixth fields count sections without a title and without content; here 1 +
        // 2 gives "3 sections not imported".
        QTest::newRow("sections without a prompt are said")
            << ImportResult{2, 0, 0, 0, 1, 2} << "2 prompts imported, 3 sections not imported (1 without a title, 2 without content)";
        QTest::newRow("only sections without a prompt")
            << ImportResult{0, 1, 0, 0, 0, 1} << "1 skipped, 1 section not imported (1 without content)";
    }
    void message()
    {
        QFETCH(ImportResult, result);
        QFETCH(QString, message);
        QCOMPARE(result.message(), message);
    }

    // Spot-checks one label and two descriptions.
    void modeTexts()
    {
        QCOMPARE(importModeLabel(ImportMode::skipDuplicates), QStringLiteral("Skip duplicates"));
        QCOMPARE(importModeDescription(ImportMode::replaceExisting),
                 QStringLiteral("Update existing prompts with imported data"));
        QCOMPARE(importModeDescription(ImportMode::importAsNew),
                 QStringLiteral("Create new prompts even if duplicates exist"));
    }

    // The dialog's question, the exact file, and a file already there replaced.
    void exportWritesTheLibrary()
    {
        store({QStringLiteral("A|alpha|Work"), QStringLiteral("B|beta|-"), QStringLiteral("C|x\n---\ny|Work")});
        const QString path = filePath(QStringLiteral("out.md"));
        // 100000 bytes already at the path; the export must truncate them rather than write over
        // the start.
        writeFile(path, QByteArray(100000, 'z'));
        m_dialogs.answer = path;
        const Result<QString> result = awaitTask(m_service->exportToFile());
        QVERIFY2(result.isSuccess(), qPrintable(result.toString()));
        QCOMPARE(result.value(), path);
        QCOMPARE(m_dialogs.asked,
                 QStringList{"save|Export Prompts|" + ImportExportService::exportFileName(QDate::currentDate()) + "|md"});
        // The escape marker, a blank line, then sections joined by "\n\n---\n\n". A Folder line
        // appears only for filed prompts, and a content line "---" is written as "\---" so it
        // cannot be read back as a separator.
        QCOMPARE(QString::fromUtf8(readFile(path)),
                 kEscapeMarker.toString()
                     + "\n\n# A\nFolder: Work\n\nalpha\n\n---\n\n# B\n\nbeta\n\n---\n\n# C\nFolder: Work\n\nx\n\\---\ny\n");
        // Date parts are zero-padded: 1 March 2026 gives "2026-03-01".
        QCOMPARE(ImportExportService::exportFileName(QDate(2026, 3, 1)), QStringLiteral("corvane-export-2026-03-01.md"));
    }

    // An empty library writes an empty file, which then has no prompts to import; exporting
    // and importing again skips everything.
    void emptyAndRepeatedRoundTrips()
    {
        const QString path = filePath(QStringLiteral("out.md"));
        m_dialogs.answer = path;
        // With no prompts the export writes zero bytes, not even the marker.
        QVERIFY(awaitTask(m_service->exportToFile()).isSuccess());
        QCOMPARE(readFile(path), QByteArray());
        // The empty file reaches the importer and fails validation rather than reporting an empty
        // success.
        const Result<ImportResult> empty = awaitTask(m_service->importFromFile(ImportMode::skipDuplicates));
        QVERIFY(empty.isFailure());
        QVERIFY(dynamic_cast<const ValidationException *>(&empty.error()));
        QCOMPARE(empty.error().message(), QStringLiteral("No prompts found"));
        QCOMPARE(empty.error().userMessage(), std::optional<QString>(QStringLiteral("No prompts found in the file")));

        store({QStringLiteral("A|a|W"), QStringLiteral("B|b|-")});
        // The dialog still answers with out.md, so this export overwrites the empty file.
        QVERIFY(awaitTask(m_service->exportToFile()).isSuccess());
        const Result<ImportResult> again = awaitTask(m_service->importFromFile(ImportMode::skipDuplicates));
        // Both exported prompts already exist, so skipDuplicates skips both and creates no folder.
        QCOMPARE(again.value(), (ImportResult{0, 2, 0, 0}));
        const Result<ImportResult> twice = awaitTask(m_service->importFromFile(ImportMode::importAsNew));
        QCOMPARE(twice.value(), (ImportResult{2, 0, 0, 0}));
        // Two stored, plus two created as new.
        QCOMPARE(library().size(), 4);
    }

    void cancelledDialogs()
    {
        m_dialogs.answer.clear();
        const Result<QString> exported = awaitTask(m_service->exportToFile());
        // Both cancellations are validation failures, distinguished only by the user message.
        QVERIFY(dynamic_cast<const ValidationException *>(&exported.errorPtr().operator*()));
        QCOMPARE(exported.error().userMessage(), std::optional<QString>(QStringLiteral("Export cancelled")));
        const Result<ImportResult> imported = awaitTask(m_service->importFromFile(ImportMode::skipDuplicates));
        QVERIFY(dynamic_cast<const ValidationException *>(&imported.errorPtr().operator*()));
        QCOMPARE(imported.error().userMessage(), std::optional<QString>(QStringLiteral("Import cancelled")));
        // Neither cancelled operation leaves a Markdown file behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QStringList{QStringLiteral("*.md")}), QStringList{});
    }

    void exportFailure()
    {
        store({QStringLiteral("A|a|-")});
        // The parent directory does not exist, so the file cannot be opened for writing.
        m_dialogs.answer = filePath(QStringLiteral("missing-folder/out.md"));
        const Result<QString> result = awaitTask(m_service->exportToFile());
        QVERIFY(result.isFailure());
        // The service reports the failed file write as a DatabaseException.
        QVERIFY(dynamic_cast<const DatabaseException *>(&result.error()));
        verifyFailure(result.error(), QStringLiteral("Failed to export: "), QStringLiteral("Failed to export prompts"));
    }

    // Files that cannot be imported: the failure the user sees, nothing written, and the
    // service still imports the next good file.
    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // written to the chosen path unless null
        QTest::addColumn<bool>("removeBeforeReading");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("userMessage");
        // Fixed seed, so the random rows are the same on every run.
        QRandomGenerator random(7);
        QByteArray binary(64 * 1024, Qt::Uninitialized);
        // fillRange counts 32-bit words, so the length is divided by 4; both sizes are multiples
        // of 4.
        random.fillRange(reinterpret_cast<quint32 *>(binary.data()), binary.size() / 4);
        QByteArray hugeBinary(50 * 1024 * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(hugeBinary.data()), hugeBinary.size() / 4);
        // 15 is the length of "no header here\n", so this is about 50 MB of text without a single
        // section header.
        const QByteArray hugeText = QByteArray("no header here\n").repeated(50 * 1024 * 1024 / 15);
        const QString failed = QStringLiteral("Failed to import: ");
        const QString failedUser = QStringLiteral("Failed to import prompts");

        // Bytes 0xE9 and 0xE8 on their own are not valid UTF-8, so the file is rejected rather
        // than imported with garbled text.
        QTest::newRow("latin-1 text") << QByteArray("# Caf\xe9\n\ncr\xe8me\n") << false << failed << failedUser;
        QTest::newRow("binary") << binary << false << failed << failedUser;
        QTest::newRow("50 MB binary") << hugeBinary << false << failed << failedUser;
        QTest::newRow("50 MB text without sections")
            << hugeText << false << "No prompts found" << "No prompts found in the file";
        QTest::newRow("empty") << QByteArray("") << false << "No prompts found" << "No prompts found in the file";
        // A readable file that the hook deletes after it is chosen, so opening it fails.
        QTest::newRow("removed after choosing") << QByteArray("# A\n\na\n") << true << failed << failedUser;
        // A null array, unlike the empty one above, marks the row where a directory is created at
        // the chosen path.
        QTest::newRow("a folder chosen") << QByteArray() << false << failed << failedUser;
    }
    void badFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, removeBeforeReading);
        QFETCH(QString, message);
        QFETCH(QString, userMessage);
        // A prompt in folder Old, to show a failed import changes neither prompts nor folders.
        store({QStringLiteral("Kept|k|Old")});
        const QString path = filePath(QStringLiteral("bad.md"));
        // QByteArray("") is empty but not null, so only the folder row takes this branch.
        if (bytes.isNull())
            QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bad.md")));
        else
            writeFile(path, bytes);
        m_dialogs.answer = path;
        if (removeBeforeReading)
            m_dialogs.beforeAnswer = [path] { QFile::remove(path); };
        const Result<ImportResult> result = awaitTask(m_service->importFromFile(ImportMode::importAsNew));
        QVERIFY(result.isFailure());
        verifyFailure(result.error(), message, userMessage);
        QCOMPARE(library(), QStringList{QStringLiteral("Kept|k|Old")});
        QCOMPARE(folders(), QStringList{QStringLiteral("Old")});

        // Without clearing the hook, the next import's file would be deleted too.
        m_dialogs.beforeAnswer = nullptr;
        // A failure must not leave the service unusable for the next file.
        const Result<ImportResult> next = importText(QStringLiteral("# New\n\nn\n"), ImportMode::skipDuplicates);
        QCOMPARE(next.value(), (ImportResult{1, 0, 0, 0}));
    }

    // A store failure part-way: every folder and every prompt before the failing one stays
    // written, across batch boundaries; nothing after it is written.
    void failurePartWay_data()
    {
        QTest::addColumn<int>("sections");
        QTest::addColumn<int>("failingAt");
        QTest::newRow("first of the file") << 5 << 0;
        QTest::newRow("inside the first batch") << 5 << 3;
        // Twice the batch size plus 10 sections, failing 7 prompts into the second batch, so a
        // whole batch has been committed before the failure.
        QTest::newRow("in a later batch")
            << int(ImportExportService::kBatchPrompts * 2 + 10) << int(ImportExportService::kBatchPrompts + 7);
    }
    void failurePartWay()
    {
        QFETCH(int, sections);
        QFETCH(int, failingAt);
        store({QStringLiteral("Kept|k|-")});
        // Aborts only the insert of a prompt titled 'Poison', so the store fails on exactly one
        // chosen section.
        execSql(dbPath(), QStringLiteral("CREATE TRIGGER poison BEFORE INSERT ON prompts WHEN NEW.title = 'Poison' "
                                         "BEGIN SELECT RAISE(ABORT, 'poisoned row'); END"));
        QStringList file;
        for (int i = 0; i < sections; ++i) {
            const QString title = i == failingAt ? QStringLiteral("Poison") : QStringLiteral("P%1").arg(i);
            // Folders cycle through F0, F1 and F2, so at most three are ever created.
            file.append(QStringLiteral("# %1\nFolder: F%2\n\nbody %3\n").arg(title).arg(i % 3).arg(i));
        }
        const Result<ImportResult> result =
            importText(file.join(QStringLiteral("\n---\n\n")), ImportMode::skipDuplicates);
        QVERIFY(result.isFailure());
        QVERIFY(dynamic_cast<const DatabaseException *>(&result.error()));
        verifyFailure(result.error(), QStringLiteral("Failed to import: "), QStringLiteral("Failed to import prompts"));
        QVERIFY2(result.error().message().contains(QStringLiteral("poisoned row")), qPrintable(result.error().message()));

        const QStringList stored = library();
        // The kept prompt plus every section before the failing one; none after it.
        QCOMPARE(stored.size(), 1 + failingAt);
        for (int i = 0; i < failingAt; ++i)
            QCOMPARE(stored[1 + i], QStringLiteral("P%1|body %1|F%2").arg(i).arg(i % 3));
        // All folders exist even when the very first prompt fails, so folders are written before
        // any prompt.
        QCOMPARE(folders().size(), std::min(sections, 3));
    }

    // A folder the store refuses (over 100 characters) stops the import before any prompt;
    // the folders before it stay.
    void folderFailure()
    {
        // 101 characters, one more than the store accepts.
        const QString tooLong(101, u'f');
        const Result<ImportResult> result = importText(
            "# A\nFolder: One\n\na\n\n---\n\n# B\nFolder: " + tooLong + "\n\nb\n\n---\n\n# C\nFolder: Two\n\nc\n",
            ImportMode::skipDuplicates);
        QVERIFY(result.isFailure());
        verifyFailure(result.error(), QStringLiteral("Failed to import: "), QStringLiteral("Failed to import prompts"));
        // One was written before the refusal, Two never was, and no prompt at all.
        QCOMPARE(folders(), QStringList{QStringLiteral("One")});
        QCOMPARE(library(), QStringList{});
    }

    // A prompt without a title (an older store allowed one) survives export and import, and a
    // hand-written section that yields nothing is counted, not dropped in silence.
    void untitledPromptsRoundTripAndUnreadSectionsAreCounted()
    {
        // An empty first field stores a prompt with an empty title.
        store({QStringLiteral("|untitled text|W"), QStringLiteral("T|titled|-")});
        const QString path = filePath(QStringLiteral("out.md"));
        // exportToPath skips the dialog, so nothing is recorded in asked.
        QVERIFY(awaitTask(m_service->exportToPath(path)).isSuccess());

        const QString otherPath = filePath(QStringLiteral("other.db"));
        // A second database in the same temporary directory, fed only through the exported file.
        AppDatabase other(otherPath);
        ImportExportService otherService(other, m_dialogs);
        const Result<ImportResult> whole = awaitTask(otherService.importFromPath(path, ImportMode::skipDuplicates));
        QVERIFY2(whole.isSuccess(), qPrintable(whole.toString()));
        // Both prompts created, plus folder W.
        QCOMPARE(whole.value(), (ImportResult{2, 0, 0, 1}));
        QCOMPARE(queryRows(otherPath, QString::fromLatin1(kLibrarySql)), library());
        // Importing it again finds the untitled prompt as the duplicate it is.
        const Result<ImportResult> again = awaitTask(otherService.importFromPath(path, ImportMode::skipDuplicates));
        QCOMPARE(again.value(), (ImportResult{0, 2, 0, 0}));
        other.close();

        // Three sections: a blank title with content, a title with no body, and one complete
        // prompt.
        const Result<ImportResult> partly =
            importText(QStringLiteral("# \n\nlost title\n\n---\n\n# Empty\n\n---\n\n# K\n\nkept\n"),
                       ImportMode::importAsNew);
        QVERIFY2(partly.isSuccess(), qPrintable(partly.toString()));
        // One imported; the last two fields count one section without a title and one without
        // content.
        QCOMPARE(partly.value(), (ImportResult{1, 0, 0, 0, 1, 1}));
        QCOMPARE(partly.value().message(), QStringLiteral("1 prompt imported, 2 sections not imported (1 without a title, 1 without content)"));
    }

    // Export of a generated library, imported into an empty one, gives the same prompts in the
    // same order in the same folders.
    void roundTripThroughTheStore()
    {
        for (quint32 seed = 1; seed <= 6; ++seed) {
            // Six fixed seeds give reproducible libraries of different shapes.
            QRandomGenerator random(seed);
            const QList<ParsedPrompt> sections = generatedSections(random, 40);
            for (const ParsedPrompt &s : sections) {
                std::optional<qint64> folderId;
                if (s.folderName)
                    folderId = awaitTask(m_db->getOrCreateFolder(*s.folderName))->id();
                awaitTask(m_db->createPrompt(s.title, s.content, folderId));
            }
            const QString path = filePath(QStringLiteral("seed%1.md").arg(seed));
            QVERIFY(awaitTask(m_service->exportToPath(path)).isSuccess());

            const QString otherPath = filePath(QStringLiteral("other%1.db").arg(seed));
            AppDatabase other(otherPath);
            ImportExportService otherService(other, m_dialogs);
            const Result<ImportResult> result = awaitTask(otherService.importFromPath(path, ImportMode::skipDuplicates));
            QVERIFY2(result.isSuccess(), qPrintable(result.toString()));
            // Same prompts, in the same order, in folders of the same names.
            QCOMPARE(queryRows(otherPath, QString::fromLatin1(kLibrarySql)), library());
            // Folder names are compared in name order, so their ids need not match.
            QCOMPARE(queryRows(otherPath, QStringLiteral("SELECT name FROM folders ORDER BY name")),
                     queryRows(dbPath(), QStringLiteral("SELECT name FROM folders ORDER BY name")));
            other.close();
            // Empties the main library so the next seed starts from nothing; each seed has its own
            // export file and second database.
            execSql(dbPath(), QStringLiteral("DELETE FROM prompts; DELETE FROM folders;"));
        }
    }
};

// Runs with a QCoreApplication only; no real dialog is ever shown, because the stub answers them
// all.
QTEST_GUILESS_MAIN(TestImportExport)
#include "test_import_export.moc"
