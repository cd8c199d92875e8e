/*
 * Exercises AppDatabase against a fresh file in a temporary directory for each test: init builds
 * the store, and cleanup destroys it before its directory. Store operations return QCoro tasks
 * that awaitTask drives to a result, and the small helpers create, folder, folderNames and
 * folderOf wrap the common calls. Several tests write to the same file through
 * store_test_support's separate connection, acting as another writer, and then check how the store
 * reads those rows or refreshes its live lists.
 */
#include "library/app_database.h"
#include "library/store_error.h"
#include "store_test_support.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>

using namespace corvane;
using corvane::testing::awaitTask;

// Lets std::optional<QString> serve as a QTest data column, as getOrCreateFolder_data uses it.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestAppDatabase : public QObject {
    Q_OBJECT
private:
    // Holds each test's corvane.db; it must outlive m_db, which cleanup ensures by resetting m_db
    // first.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDatabase> m_db;

    // Creates a prompt whose content is "content of " plus the title, e.g. create("p") stores
    // "content of p", and returns the new id; without folderId the prompt is unfiled.
    qint64 create(const QString &title, std::optional<qint64> folderId = std::nullopt)
    {
        return awaitTask(m_db->createPrompt(title, QStringLiteral("content of ") + title, folderId));
    }
    // Dereferences the optional, so callers must pass a name that is not blank; a blank name
    // yields no folder.
    Folder folder(const QString &name) { return *awaitTask(m_db->getOrCreateFolder(name)); }
    QStringList folderNames()
    {
        QStringList names;
        for (const Folder &f : awaitTask(m_db->getAllFolders()))
            names << f.name();
        return names;
    }
    std::optional<qint64> folderOf(qint64 promptId) { return awaitTask(m_db->getPrompt(promptId))->folderId(); }

private slots:
    // Test mode makes QStandardPaths hand out test locations, so defaultPath is checked without
    // touching the user's real data directory.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = std::make_unique<AppDatabase>(m_dir->filePath(QStringLiteral("corvane.db")));
    }
    void cleanup()
    {
        // Store first, then the directory, so the file is closed before it is removed.
        m_db.reset();
        m_dir.reset();
    }

    // Constructing the store must not touch the disk: the file, and its parent directories that do
    // not yet exist, appear only once the first operation has run.
    void fileIsOpenedByTheFirstOperation()
    {
        QCOMPARE(AppDatabase::defaultPath(),
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/corvane.db");
        const QString path = m_dir->filePath("not/yet/corvane.db");
        AppDatabase db(path);
        QVERIFY(!QFile::exists(path));
        QVERIFY(awaitTask(db.getAllFolders()).isEmpty());
        QVERIFY(QFile::exists(path));
    }

    // Operations start when called, so their statements run in call order even when the
    // results are awaited in another order.
    void statementsRunInCallOrder()
    {
        // Four tasks are started before any is awaited. Awaiting them in reverse still sees one
        // prompt and one folder, which holds only if create and getOrCreateFolder ran before the
        // two reads.
        auto created = m_db->createPrompt("first", "c");
        auto folder = m_db->getOrCreateFolder("Folder");
        auto all = m_db->getAllPrompts();
        auto folders = m_db->getAllFolders();
        QCOMPARE(awaitTask(std::move(folders)).size(), 1);
        QCOMPARE(awaitTask(std::move(all)).size(), 1);
        QVERIFY(awaitTask(std::move(folder)).has_value());
        QVERIFY(awaitTask(std::move(created)) > 0);
    }

    void newPromptHasOneTimestampAndComesFirst()
    {
        // Rounded down to whole seconds, since stored times keep no milliseconds and a creation
        // time in this same second must not count as before it.
        const QDateTime before = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        create(QStringLiteral("older"));
        // The older prompt's last use moves a day back, so the new prompt must come first in
        // getRecentPrompts.
        awaitTask(m_db->updatePrompt(awaitTask(m_db->getAllPrompts()).first().copyWith(
            std::nullopt, QDateTime::currentDateTime().addDays(-1))));
        const qint64 id = create(QStringLiteral("new"));
        const QDateTime after = QDateTime::currentDateTime();

        const Prompt prompt = *awaitTask(m_db->getPrompt(id));
        QCOMPARE(prompt.title(), QStringLiteral("new"));
        QCOMPARE(prompt.content(), QStringLiteral("content of new"));
        // One instant serves as creation, update and last use, read back in local time.
        QCOMPARE(prompt.updatedAt(), prompt.createdAt());
        QCOMPARE(prompt.lastUsedAt(), prompt.createdAt());
        QVERIFY(prompt.createdAt() >= before && prompt.createdAt() <= after);
        QCOMPARE(prompt.createdAt().timeSpec(), Qt::LocalTime);
        QCOMPARE(prompt.usageCount(), 0);
        QCOMPARE(prompt.folderId(), std::nullopt);
        QCOMPARE(awaitTask(m_db->getRecentPrompts()).first(), prompt);
    }

    void recentPromptsAreTheFiveLastUsed()
    {
        // Seven prompts are last used 30, 10, 70, 20, 50, 60 and 40 minutes before base. The
        // recent list holds the five most recently used, newest first, so 60 and 70 drop out while
        // getAllPrompts still returns all seven.
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000);
        const int minutesAgo[] = {30, 10, 70, 20, 50, 60, 40};
        for (int minutes : minutesAgo) {
            const qint64 id = create(QString::number(minutes));
            const Prompt p = *awaitTask(m_db->getPrompt(id));
            awaitTask(m_db->updatePrompt(p.copyWith(std::nullopt, base.addSecs(-60 * minutes))));
        }
        QStringList titles;
        for (const Prompt &p : awaitTask(m_db->getRecentPrompts()))
            titles << p.title();
        QCOMPARE(titles, QStringList({"10", "20", "30", "40", "50"}));
        QCOMPARE(awaitTask(m_db->getAllPrompts()).size(), 7);
    }

    void timestampsKeepWholeSecondsAndUpdateStampsNow()
    {
        const Prompt created = *awaitTask(m_db->getPrompt(create(QStringLiteral("p"))));
        // 1650000123789 ms carries 789 ms; the store keeps 1650000123000, cutting off to the whole
        // second.
        const QDateTime withMs = QDateTime::fromMSecsSinceEpoch(1650000123789);
        const Prompt edited(created.id(), QStringLiteral("edited"), QStringLiteral("body"), withMs,
                            withMs, withMs, 7, std::nullopt);
        const QDateTime before = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        // updatePrompt keeps the given creation time, last use and usage count, but sets updatedAt
        // to the current second instead of the value passed.
        QVERIFY(awaitTask(m_db->updatePrompt(edited)));

        const Prompt read = *awaitTask(m_db->getPrompt(created.id()));
        QCOMPARE(read.createdAt(), QDateTime::fromMSecsSinceEpoch(1650000123000));
        QCOMPARE(read.lastUsedAt(), QDateTime::fromMSecsSinceEpoch(1650000123000));
        QVERIFY(read.updatedAt() >= before);
        QCOMPARE(read.updatedAt().time().msec(), 0);
        QCOMPARE(read.title(), QStringLiteral("edited"));
        QCOMPARE(read.usageCount(), 7);
    }

    // Each row: the SQL values of created_at, updated_at and last_used_at as a file may hold
    // them, and the seconds each must read back as, in local time (a zone with summer time).
    void storedTimesReadAsLocalTimes_data()
    {
        // stored is spliced straight into an INSERT, so each row is SQL: integers, reals or quoted
        // text.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<qint64>>("seconds");
        QTest::newRow("one instant thrice") << "1700000000, 1700000000, 1700000000"
                                            << QList<qint64>{1700000000, 1700000000, 1700000000};
        QTest::newRow("three instants") << "1700000000, 1700000123, 1710000000"
                                        << QList<qint64>{1700000000, 1700000123, 1710000000};
        QTest::newRow("epoch and before") << "0, -1, -86401" << QList<qint64>{0, -1, -86401};
        QTest::newRow("autumn: 02:30 twice") << "1698539400, 1698543000, 1698543000"
                                             << QList<qint64>{1698539400, 1698543000, 1698543000};
        QTest::newRow("spring: either side of the gap") << "1679792399, 1679792400, 1679792399"
                                                        << QList<qint64>{1679792399, 1679792400, 1679792399};
        QTest::newRow("far future") << "2200000000, 4102444800, 253402300799"
                                    << QList<qint64>{2200000000, 4102444800, 253402300799};
        // Fractions are cut toward zero: 1700000000.7 and 1700000000.999 read as 1700000000, and
        // -0.5 reads as 0, not -1.
        QTest::newRow("fractions from another writer") << "1700000000.7, -0.5, 1700000000.999"
                                                       << QList<qint64>{1700000000, 0, 1700000000};
        // Quoted numeric text reads as the number it spells, including the negative '-7'.
        QTest::newRow("numeric text") << "'1700000005', '0', '-7'" << QList<qint64>{1700000005, 0, -7};
    }
    void storedTimesReadAsLocalTimes()
    {
        QFETCH(QString, stored);
        QFETCH(QList<qint64>, seconds);
        // The process zone is switched and tzset rereads it; the scope guard restores the previous
        // TZ, or unsets it if there was none, even when a QCOMPARE returns early.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        const auto restoreZone = qScopeGuard([&] {
            zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
            tzset();
        });
        // Creating a prompt makes the store build its file and schema, so the raw inserts find a
        // table; the delete relies on that first prompt having id 1, which leaves the table empty.
        create("schema");
        awaitTask(m_db->deletePrompt(1));
        // Twice, so the second row repeats every instant of the first.
        for (int copy = 0; copy < 2; ++copy)
            corvane::testing::execSql(m_db->path(),
                                      "INSERT INTO prompts (title, content, created_at, updated_at, last_used_at) "
                                      "VALUES ('t', 'c', " + stored + ")");

        // Both rows come back through getAllPrompts and the first again through getPrompt, so the
        // list read and the single read are both checked: three records in all.
        QList<Prompt> read = awaitTask(m_db->getAllPrompts());
        QCOMPARE(read.size(), 2);
        read << *awaitTask(m_db->getPrompt(read.first().id()));
        for (const Prompt &prompt : read) {
            const QDateTime times[] = {prompt.createdAt(), prompt.updatedAt(), prompt.lastUsedAt()};
            for (int i = 0; i < 3; ++i) {
                // Besides equality, the spec, the seconds, the UTC offset and the ISO text are
                // each compared, so an instant at a summer-time change must carry the offset the
                // zone gives that very instant.
                const QDateTime expected = QDateTime::fromSecsSinceEpoch(seconds[i], Qt::LocalTime);
                QCOMPARE(times[i], expected);
                QCOMPARE(times[i].timeSpec(), Qt::LocalTime);
                QCOMPARE(times[i].toSecsSinceEpoch(), seconds[i]);
                QCOMPARE(times[i].offsetFromUtc(), expected.offsetFromUtc());
                QCOMPARE(times[i].toString(Qt::ISODateWithMs), expected.toString(Qt::ISODateWithMs));
            }
        }
    }

    // Another writer may leave bytes that are not UTF-8; they read as the replacement character,
    // the same for every reader of the record, and the rest of the text stays as stored.
    void contentsThatAreNotUtf8ReadMended()
    {
        create("schema");
        awaitTask(m_db->deletePrompt(1));
        // The bytes are stored as TEXT through the raw connection, so the store itself never
        // encoded them.
        corvane::testing::execSql(m_db->path(),
                                  "INSERT INTO prompts (title, content, created_at, updated_at, last_used_at) "
                                  "VALUES ('t', CAST(X'6F6BFF2D78C3A9' AS TEXT), 1, 1, 1)");
        const Prompt read = awaitTask(m_db->getAllPrompts()).first();
        QCOMPARE(read.content(), QStringLiteral(u"ok\uFFFD-x\u00E9"));
        // contentUtf8 must be the mended text encoded again, not the bytes as stored.
        QCOMPARE(read.contentUtf8(), read.content().toUtf8());
        QCOMPARE(*awaitTask(m_db->getPrompt(read.id())), read);
    }

    // Reads scan the whole table through a memory map of the file; once the store has nothing
    // left to do, none of the file stays resident in this process.
    void readsLeaveNoneOfTheFileResident()
    {
        // 300 prompts of 2000 characters each, so a full read spans many pages of the file.
        for (int i = 0; i < 300; ++i)
            awaitTask(m_db->createPrompt(QStringLiteral("p%1").arg(i), QString(2000, QLatin1Char('x')), std::nullopt));
        QCOMPARE(awaitTask(m_db->getAllPrompts()).size(), 300);
        // Sums the Rss kilobytes of each /proc/self/smaps mapping whose header ends with the
        // database path. A header starts with a hex address range and a dash, and the Rss lines
        // after it belong to it until the next header. When smaps cannot be read it returns -1,
        // which never equals the expected 0.
        const auto residentKb = [this] {
            QFile smaps(QStringLiteral("/proc/self/smaps"));
            if (!smaps.open(QIODevice::ReadOnly))
                return qint64(-1);
            const QByteArray file = QFile::encodeName(m_db->path());
            qint64 total = 0;
            bool inFile = false;
            for (const QByteArray &line : smaps.readAll().split('\n')) {
                if (!line.isEmpty() && std::isxdigit((unsigned char)line[0]) && line.contains('-'))
                    inFile = line.endsWith(' ' + file);
                else if (inFile && line.startsWith("Rss:"))
                    total += line.mid(4).trimmed().split(' ').first().toLongLong();
            }
            return total;
        };
        // The worker lets go just after the reply; allow a loaded machine plenty of time.
        QTRY_COMPARE_WITH_TIMEOUT(residentKb(), qint64(0), 10000);
    }

    void writesToMissingRowsChangeNothing()
    {
        const qint64 id = create(QStringLiteral("p"));
        const Prompt prompt = *awaitTask(m_db->getPrompt(id));
        // An id one past the only row matches nothing: delete reports 0 rows, update returns
        // false, and incrementUsage completes without error, leaving the table exactly as before.
        QCOMPARE(awaitTask(m_db->deletePrompt(id + 1)), 0);
        QVERIFY(!awaitTask(m_db->updatePrompt(Prompt(id + 1, "x", "y", {}, {}, {}, 0, {}))));
        awaitTask(m_db->incrementUsage(id + 1));
        QCOMPARE(awaitTask(m_db->getAllPrompts()), QList<Prompt>{prompt});
        QCOMPARE(awaitTask(m_db->deletePrompt(id)), 1);
        QCOMPARE(awaitTask(m_db->getPrompt(id)), std::nullopt);
    }

    void incrementUsageCountsAndStampsLastUse()
    {
        const qint64 id = create(QStringLiteral("p"));
        const QDateTime old = QDateTime::fromSecsSinceEpoch(1600000000);
        Prompt p = *awaitTask(m_db->getPrompt(id));
        // Last use moves into the past and usage is set to 41, so the increment shows: 41 becomes
        // 42 and last use moves past old.
        awaitTask(m_db->updatePrompt(p.copyWith(std::nullopt, old, 41)));
        const Prompt before = *awaitTask(m_db->getPrompt(id));

        awaitTask(m_db->incrementUsage(id));
        const Prompt after = *awaitTask(m_db->getPrompt(id));
        QCOMPARE(after.usageCount(), 42);
        QVERIFY(after.lastUsedAt() > old);
        // Everything else, updatedAt included, stays as it was before the increment.
        QCOMPARE(after, before.copyWith(std::nullopt, after.lastUsedAt(), 42));
    }

    // Folders "A" and "B" exist, p1 and p2 are in A, p3 in B; A is renamed.
    void renameFolder_data()
    {
        // Rename trims the new name. A name matching another folder apart from ASCII case merges A
        // into it, a change of case alone renames A in place, and a blank name is ignored. E.g. "
        // b " trims to "b" and matches B, so A disappears and p1 and p2 move into B.
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QStringList>("expectedNames");
        QTest::addColumn<bool>("mergedIntoB");
        QTest::newRow("plain rename, trimmed") << " Fresh " << QStringList{"B", "Fresh"} << false;
        QTest::newRow("letter case only keeps the folder") << "a" << QStringList{"B", "a"} << false;
        QTest::newRow("existing name merges") << "  b " << QStringList{"B"} << true;
        QTest::newRow("empty changes nothing") << "" << QStringList{"A", "B"} << false;
        QTest::newRow("white space changes nothing") << " \t " << QStringList{"A", "B"} << false;
    }
    void renameFolder()
    {
        QFETCH(QString, newName);
        QFETCH(QStringList, expectedNames);
        QFETCH(bool, mergedIntoB);
        const Folder a = folder("A"), b = folder("B");
        const qint64 p1 = create("p1", a.id()), p2 = create("p2", a.id()), p3 = create("p3", b.id());

        awaitTask(m_db->renameFolder(a.id(), newName));

        QCOMPARE(folderNames(), expectedNames);
        // After a merge A's prompts belong to B and A is gone; otherwise they stay in A under its
        // new name, and B is untouched in every row.
        const qint64 home = mergedIntoB ? b.id() : a.id();
        QCOMPARE(folderOf(p1), home);
        QCOMPARE(folderOf(p2), home);
        QCOMPARE(folderOf(p3), b.id());
        QCOMPARE(awaitTask(m_db->getFolder(a.id())).has_value(), !mergedIntoB);
        QCOMPARE(awaitTask(m_db->getFolder(b.id())), b);
    }

    void getOrCreateFolder_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<std::optional<QString>>("expectedName");
        QTest::addColumn<bool>("reusesExisting");
        // " Design " trims to "Design" and matches "design" apart from case, so the existing
        // folder comes back with its stored spelling.
        QTest::newRow("other case finds the stored spelling")
            << "design" << " Design " << std::optional<QString>("design") << true;
        QTest::newRow("new name is trimmed") << "" << "\tDesign  " << std::optional<QString>("Design") << false;
        QTest::newRow("blank makes nothing") << "" << "   " << std::optional<QString>() << false;
        // Case folding covers ASCII letters only: "Äpfel" does not match "äpfel" and becomes a
        // folder of its own.
        QTest::newRow("only ASCII case folds") << "äpfel" << "Äpfel" << std::optional<QString>("Äpfel") << false;
    }
    void getOrCreateFolder()
    {
        QFETCH(QString, existing);
        QFETCH(QString, asked);
        QFETCH(std::optional<QString>, expectedName);
        QFETCH(bool, reusesExisting);
        std::optional<Folder> before;
        if (!existing.isEmpty())
            before = folder(existing);

        const std::optional<Folder> got = awaitTask(m_db->getOrCreateFolder(asked));
        QCOMPARE(got.has_value(), expectedName.has_value());
        if (!got) {
            QCOMPARE(folderNames(), QStringList());
            return;
        }
        QCOMPARE(got->name(), *expectedName);
        QCOMPARE(awaitTask(m_db->getFolder(got->id())), got);
        // reusesExisting holds exactly when a folder existed before and that same record came
        // back.
        QCOMPARE(reusesExisting, before && got == before);
    }

    void folderNameLength_data()
    {
        // Lengths count UTF-16 code units, so the emoji counts as two: 98 + 2 = 100 fits the
        // limit, and 99 + 2 = 101 does not.
        const QString emoji = QString::fromUtf16(u"\U0001F600"); // two code units
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("100 code units") << QString(100, 'x') << true;
        QTest::newRow("101 code units") << QString(101, 'x') << false;
        QTest::newRow("98 letters and an emoji are 100") << QString(98, 'x') + emoji << true;
        QTest::newRow("99 letters and an emoji are 101") << QString(99, 'x') + emoji << false;
    }
    void folderNameLength()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        const Folder existing = folder("existing");
        // Turns a task into a verdict: true if it completes, false if it throws StoreError; any
        // other exception passes through.
        const auto outcome = [](auto task) {
            try {
                awaitTask(std::move(task));
                return true;
            } catch (const StoreError &) {
                return false;
            }
        };
        QCOMPARE(outcome(m_db->getOrCreateFolder(name)), accepted);
        // The rename replaces x with y, so the name cannot collide with the folder just made, and
        // adds two leading spaces that trimming removes, so the limit applies to the trimmed name.
        QCOMPARE(outcome(m_db->renameFolder(existing.id(), QStringLiteral("  ") + QString(name).replace('x', 'y'))), accepted);
        // Accepted: existing plus the new folder, the rename happening in place; rejected:
        // existing alone.
        QCOMPARE(folderNames().size(), accepted ? 2 : 1);
    }

    void deleteFolderUnfilesItsPromptsAndDropsItsCount()
    {
        const Folder a = folder("A"), b = folder("B"), empty = folder("Empty");
        const qint64 p1 = create("p1", a.id()), p2 = create("p2", a.id());
        create("p3", b.id());
        create("unfiled");
        // Only folders holding prompts get an entry: Empty and the unfiled prompt do not show up.
        QCOMPARE(awaitTask(m_db->getPromptCountsByFolder()), (QHash<qint64, qint64>{{a.id(), 2}, {b.id(), 1}}));

        // deleteFolder returns the rows removed. The folder's prompts are kept but unfiled, so
        // four remain, and a second delete finds nothing and returns 0.
        QCOMPARE(awaitTask(m_db->deleteFolder(a.id())), 1);
        QCOMPARE(folderOf(p1), std::nullopt);
        QCOMPARE(folderOf(p2), std::nullopt);
        QCOMPARE(awaitTask(m_db->getAllPrompts()).size(), 4);
        QCOMPARE(awaitTask(m_db->getPromptCountsByFolder()), (QHash<qint64, qint64>{{b.id(), 1}}));
        QCOMPARE(awaitTask(m_db->deleteFolder(a.id())), 0);
        Q_UNUSED(empty);
    }

    void foldersSortByBinaryName()
    {
        for (const char *name : {"banana", "Cherry", "apple", "Banana split"})
            folder(name);
        // Binary order puts every capital before every lowercase letter, so Banana split and
        // Cherry come before apple; lookup by name still trims and ignores ASCII case.
        QCOMPARE(folderNames(), QStringList({"Banana split", "Cherry", "apple", "banana"}));
        QCOMPARE(awaitTask(m_db->getFolderByName(" APPLE "))->name(), QStringLiteral("apple"));
    }

    // Each live list emits once when started and again after each change to its table, made
    // here or (through the cascade of a folder delete) by SQLite itself.
    void liveListsFollowTheirTables()
    {
        // Repeated calls return the same list object.
        QCOMPARE(m_db->watchAllPrompts(), m_db->watchAllPrompts());
        LiveList<Prompt> *prompts = m_db->watchAllPrompts();
        LiveList<Folder> *folders = m_db->watchAllFolders();
        LiveList<Prompt> *unfiled = m_db->watchPromptsInFolder();
        QSignalSpy promptsSpy(prompts, &Observable::changed), foldersSpy(folders, &Observable::changed),
            unfiledSpy(unfiled, &Observable::changed);
        prompts->start();
        folders->start();
        unfiled->start();
        // Each list emits once when started, carrying its first value.
        QTRY_COMPARE(promptsSpy.size(), 1);
        QTRY_COMPARE(foldersSpy.size(), 1);
        QTRY_COMPARE(unfiledSpy.size(), 1);
        QVERIFY(prompts->value().isEmpty());

        const Folder work = folder("Work");
        QTRY_COMPARE(foldersSpy.size(), 2);
        QCOMPARE(folders->value(), QList<Folder>{work});

        const qint64 filed = create("filed", work.id());
        const qint64 loose = create("loose");
        QTRY_VERIFY(prompts->value().size() == 2);
        QTRY_VERIFY(unfiled->value().size() == 1);
        QCOMPARE(unfiled->value().first().id(), loose);

        // The folder delete makes SQLite unfile "filed" itself, and the unfiled list must see both
        // prompts though the store wrote no prompt row; the folder list emits a third time.
        awaitTask(m_db->deleteFolder(work.id()));
        QTRY_VERIFY(folders->value().isEmpty());
        QTRY_VERIFY(unfiled->value().size() == 2);
        QCOMPARE(prompts->value().size(), 2);
        QCOMPARE(foldersSpy.size(), 3);
        Q_UNUSED(filed);
    }

    // The prompt lists, newest use first and equal instants by id, through every kind of write:
    // after each step both lists equal the table read afresh and ordered here, record for record.
    void promptListsKeepTheirOrderThroughEveryWrite()
    {
        LiveList<Prompt> *all = m_db->watchAllPrompts();
        LiveList<Prompt> *unfiled = m_db->watchPromptsInFolder();
        QSignalSpy unfiledSpy(unfiled, &Observable::changed);
        all->start();
        unfiled->start();
        QTRY_VERIFY(all->hasValue() && unfiled->hasValue());

        // Builds the expected order independently: last use descending at whole seconds, ties by
        // ascending id. E.g. b and e are both at 3000, and b has the smaller id, so it comes
        // first.
        const auto expected = [this](bool unfiledOnly) {
            QList<Prompt> prompts;
            for (const Prompt &p : awaitTask(m_db->getAllPrompts()))
                if (!unfiledOnly || !p.folderId())
                    prompts << p;
            std::sort(prompts.begin(), prompts.end(), [](const Prompt &a, const Prompt &b) {
                const qint64 aUsed = a.lastUsedAt().toSecsSinceEpoch(), bUsed = b.lastUsedAt().toSecsSinceEpoch();
                return aUsed != bUsed ? aUsed > bUsed : a.id() < b.id();
            });
            return prompts;
        };
        const auto titles = [](const QList<Prompt> &prompts) {
            QStringList out;
            for (const Prompt &p : prompts)
                out << p.title();
            return out;
        };
        const auto usedAt = [this](qint64 id, qint64 seconds) {
            const Prompt p = *awaitTask(m_db->getPrompt(id));
            awaitTask(m_db->updatePrompt(p.copyWith(std::nullopt, QDateTime::fromSecsSinceEpoch(seconds))));
        };
        // Waits until both live lists equal a fresh read of the table in that order.
        const auto settle = [&] {
            QTRY_COMPARE(all->value(), expected(false));
            QTRY_COMPARE(unfiled->value(), expected(true));
        };

        const Folder work = folder("Work"), home = folder("Home");
        const qint64 a = create("a"), b = create("b"), c = create("c"), d = create("d"), e = create("e"),
                     f = create("f", work.id());
        usedAt(a, 1000);
        usedAt(b, 3000);
        usedAt(c, 2000);
        usedAt(d, 2000);
        usedAt(e, 3000);
        usedAt(f, 2500);
        settle();
        // Last uses of b 3000, e 3000, f 2500, c 2000, d 2000 and a 1000 give this order; f is
        // filed in Work, so only the unfiled list leaves it out.
        QCOMPARE(titles(all->value()), QStringList({"b", "e", "f", "c", "d", "a"}));
        QCOMPARE(titles(unfiled->value()), QStringList({"b", "e", "c", "d", "a"}));

        // incrementUsage stamps a with the current time, far later than 3000, so a moves to the
        // front; b then set to 500 moves to the end.
        awaitTask(m_db->incrementUsage(a));
        settle();
        QCOMPARE(titles(all->value()).first(), QStringLiteral("a"));
        usedAt(b, 500);
        settle();
        QCOMPARE(titles(all->value()).last(), QStringLiteral("b"));
        const Prompt dBefore = *awaitTask(m_db->getPrompt(d));
        // A record of the list as read before the edit keeps its texts; the patched list holds the
        // edited row beside records that still share the earlier read's texts.
        const QList<Prompt> readBefore = all->value();
        awaitTask(m_db->updatePrompt(Prompt(d, "d2", "edited", dBefore.createdAt(), dBefore.updatedAt(),
                                            dBefore.lastUsedAt(), 3, std::nullopt)));
        settle();
        const auto inList = [](const QList<Prompt> &prompts, qint64 id) {
            return *std::find_if(prompts.begin(), prompts.end(), [id](const Prompt &p) { return p.id() == id; });
        };
        QCOMPARE(inList(readBefore, d), dBefore);
        QCOMPARE(inList(all->value(), d).title(), QStringLiteral("d2"));
        QCOMPARE(inList(all->value(), d).content(), QStringLiteral("edited"));
        // Compares data pointers: e's unchanged record still shares its content buffer with the
        // earlier read.
        QCOMPARE(inList(all->value(), e).contentUtf8().constData(), inList(readBefore, e).contentUtf8().constData());
        QCOMPARE(awaitTask(m_db->deletePrompt(c)), 1);
        settle();

        // Moving between folders leaves the unfiled prompts as they were, yet that list still
        // tells its readers that prompts changed.
        const qsizetype emitted = unfiledSpy.size();
        // f sits in Work; moving it to Home changes no unfiled row, which is why the spy rather
        // than the contents shows the emission.
        const Prompt fNow = *awaitTask(m_db->getPrompt(f));
        awaitTask(m_db->updatePrompt(Prompt(f, fNow.title(), fNow.content(), fNow.createdAt(), fNow.updatedAt(),
                                            fNow.lastUsedAt(), fNow.usageCount(), home.id())));
        QTRY_VERIFY(unfiledSpy.size() > emitted);
        settle();

        // SQLite itself unfiles the folder's prompts.
        const Prompt eNow = *awaitTask(m_db->getPrompt(e));
        awaitTask(m_db->updatePrompt(Prompt(e, eNow.title(), eNow.content(), eNow.createdAt(), eNow.updatedAt(),
                                            eNow.lastUsedAt(), eNow.usageCount(), home.id())));
        settle();
        // Deleting Home unfiles e and f through the cascade; after it no prompt is filed, so both
        // lists hold the same number of records.
        QCOMPARE(awaitTask(m_db->deleteFolder(home.id())), 1);
        settle();
        QCOMPARE(unfiled->value().size(), all->value().size());

        // One batch holds two new prompts, marked by id 0, and an update of a, and both lists must
        // settle after it.
        awaitTask(m_db->writePrompts({Prompt(0, "g", "new", {}, {}, {}, 0, work.id()), Prompt(0, "h", "new", {}, {}, {}, 0, {}),
                                      awaitTask(m_db->getPrompt(a))->copyWith(std::nullopt, QDateTime::fromSecsSinceEpoch(2000))}));
        settle();

        // Another connection's commit, then more rows than are patched one by one.
        corvane::testing::execSql(m_db->path(),
                                  "INSERT INTO prompts (title, content, created_at, updated_at, last_used_at) "
                                  "VALUES ('other', 'c', 1, 1, 2000); UPDATE prompts SET last_used_at = 4102444800 "
                                  "WHERE title = 'b'");
        // The raw connection's commit did not pass through the store, so the lists are told to
        // read again; afterwards b leads with its far-future last use.
        all->invalidate();
        unfiled->invalidate();
        settle();
        QCOMPARE(titles(all->value()).first(), QStringLiteral("b"));
        QList<Prompt> many;
        // 600 new rows in one batch, and the lists must still settle to the same order.
        for (int i = 0; i < 600; ++i)
            many << Prompt(0, QString::number(i), "c", {}, {}, {}, 0, std::nullopt);
        awaitTask(m_db->writePrompts(many));
        settle();
    }

    void watcherFirstTickMakesListsEmitAgain()
    {
        LiveList<Prompt> *prompts = m_db->watchAllPrompts();
        QSignalSpy spy(prompts, &Observable::changed);
        prompts->start();
        QTRY_COMPARE(spy.size(), 1);
        // The watcher ticks every 2000 ms on a precise timer. Its first tick makes the list emit
        // once more even with nothing changed, and the 4500 ms wait then covers two further ticks
        // that must stay silent.
        QTimer *timer = m_db->watchOtherConnections();
        QCOMPARE(timer->interval(), 2000);
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.size(), 2);
        // Nothing changed since: later ticks stay quiet.
        QVERIFY(!spy.wait(4500));
    }

    // Start-up holds the store until the first frame: operations called meanwhile wait, the
    // file is not even opened, and on resuming they run in call order. Closing a held store
    // still runs what was posted.
    void heldOperationsWaitAndRunInCallOrder()
    {
        const QString path = m_dir->filePath(QStringLiteral("held.db"));
        auto db = std::make_unique<AppDatabase>(path);
        // While held, neither task becomes ready within 300 ms and the file has not been created.
        db->holdOperations();
        QCoro::Task<qint64> created = db->createPrompt(QStringLiteral("first"), QStringLiteral("c"));
        QCoro::Task<QList<Prompt>> all = db->getAllPrompts();
        QTest::qWait(300);
        QVERIFY(!created.isReady());
        QVERIFY(!all.isReady());
        QVERIFY(!QFile::exists(path));

        db->resumeOperations();
        const QList<Prompt> listed = awaitTask(std::move(all));
        QCOMPARE(listed.size(), 1);
        // The list awaited first already holds the prompt created first, and its id is the one the
        // create task returns.
        QCOMPARE(listed.first().id(), awaitTask(std::move(created)));

        db->holdOperations();
        QCoro::Task<qint64> second = db->createPrompt(QStringLiteral("second"), QStringLiteral("c"));
        // close runs the create queued while held, so the awaited id is positive and a reopened
        // store finds both prompts.
        db->close();
        QVERIFY(awaitTask(std::move(second)) > 0);
        AppDatabase reopened(path);
        QCOMPARE(awaitTask(reopened.getAllPrompts()).size(), 2);
    }

    void closedStoreFailsOperations()
    {
        create("p");
        m_db->close();
        // After close, each operation fails with StoreError.
        QVERIFY_THROWS_EXCEPTION(StoreError, awaitTask(m_db->getAllPrompts()));
    }
};

QTEST_GUILESS_MAIN(TestAppDatabase)
#include "test_app_database.moc"
