/*
 * Tests LibraryProviders, which builds and caches one database, one prompt repository and the
 * reactive values derived from them, all over a single store file. Each test gets a fresh
 * temporary directory with a providers object on a database file inside it. The tests write
 * through the database or the repository, then poll with QTRY until the AsyncValue or Cell
 * providers catch up. This checks that the derived values keep following the store, not just that
 * they load once.
 */
#include "library/library_providers.h"
#include "store_test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::testing;

class TestLibraryProviders : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LibraryProviders> m_providers;

    AppDatabase &db() { return m_providers->databaseProvider(); }
    // Dereferences the awaited optional, so it assumes getOrCreateFolder yields a folder for a new
    // name.
    Folder folder(const QString &name) { return *awaitTask(db().getOrCreateFolder(name)); }

private slots:
    // Test mode sends any QStandardPaths lookup, such as a default database path, to Qt's test
    // locations instead of the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_providers = std::make_unique<LibraryProviders>(m_dir->filePath("corvane.db"));
    }
    void cleanup()
    {
        // Providers go first, so their connections close while the directory and its files still
        // exist.
        m_providers.reset();
        m_dir.reset();
    }

    void databaseIsCreatedOnceWithItsWatcherAndClosedOnDisposal()
    {
        // Asking twice returns the same object, so each provider is created once and then cached.
        QCOMPARE(&m_providers->databaseProvider(), &m_providers->databaseProvider());
        QCOMPARE(&m_providers->promptRepositoryProvider(), &m_providers->promptRepositoryProvider());
        // The watcher is looked up as a QTimer child of the database and must already be running.
        const QTimer *watcher = db().findChild<QTimer *>();
        QVERIFY(watcher && watcher->isActive());
        awaitTask(db().createPrompt("t", "c"));
        // While a connection is open after a write, a "-wal" file sits beside the database file.
        QVERIFY(QFile::exists(db().path() + "-wal"));

        m_providers.reset();
        // The last connection to close checkpoints and removes the write-ahead log.
        QVERIFY(!QFile::exists(m_dir->filePath("corvane.db-wal")));
        QCOMPARE(queryRows(m_dir->filePath("corvane.db"), "SELECT title FROM prompts"), QStringList{"t"});

        // Built without a path, the providers fall back to AppDatabase::defaultPath().
        LibraryProviders defaults;
        QCOMPARE(defaults.databaseProvider().path(), AppDatabase::defaultPath());
    }

    void promptsAndFoldersFollowTheStore()
    {
        AsyncValue<QList<Prompt>> &prompts = m_providers->promptsProvider();
        AsyncValue<QList<Folder>> &folders = m_providers->foldersProvider();
        // Right after first access the list is still loading; QTRY then waits for both first loads
        // to finish.
        QVERIFY(prompts.isLoading());
        QTRY_VERIFY(prompts.hasValue() && folders.hasValue());

        const Folder work = folder("Work");
        // The prompt is written through the repository, not the database, and the prompts value
        // still updates because both share one store.
        const qint64 id = awaitTask(m_providers->promptRepositoryProvider().createPrompt("c", "", work.id())).value();
        QTRY_COMPARE(prompts.value().size(), 1);
        QCOMPARE(prompts.value().first().id(), id);
        QTRY_COMPARE(folders.value(), QList<Folder>{work});
    }

    void folderCountsFollowPrompts()
    {
        const Folder a = folder("A"), b = folder("B");
        awaitTask(db().createPrompt("a1", "c", a.id()));
        awaitTask(db().createPrompt("loose", "c"));
        AsyncValue<QHash<qint64, qint64>> &counts = m_providers->folderCountsProvider();
        // Only folders that hold prompts get an entry: the unfiled "loose" prompt and the empty
        // folder B add nothing, giving {A: 1}.
        QTRY_VERIFY(counts.hasValue() && counts.value() == (QHash<qint64, qint64>{{a.id(), 1}}));

        awaitTask(db().createPrompt("b1", "c", b.id()));
        QTRY_COMPARE(counts.value(), (QHash<qint64, qint64>{{a.id(), 1}, {b.id(), 1}}));
        // Deleting A removes its key, so no count is left behind for a folder that is gone.
        awaitTask(db().deleteFolder(a.id()));
        QTRY_COMPARE(counts.value(), (QHash<qint64, qint64>{{b.id(), 1}}));
    }

    void activeFolderIsASettableCell()
    {
        Cell<std::optional<qint64>> &active = m_providers->activeFolderProvider();
        QCOMPARE(&active, &m_providers->activeFolderProvider());
        QCOMPARE(active.get(), std::nullopt);
        QSignalSpy spy(&active, &Observable::changed);
        active.set(5);
        active.set(5);
        active.set(std::nullopt);
        // Three sets but two signals: setting 5 again equals the current value and emits nothing.
        QCOMPARE(spy.size(), 2);
    }

    // The prompt's folder after a move, a rename and the folder's deletion.
    void promptFolderFollowsPromptAndFolders()
    {
        const Folder a = folder("A"), b = folder("B");
        const qint64 id = awaitTask(db().createPrompt("p", "c", a.id()));
        AsyncValue<std::optional<Folder>> &value = m_providers->promptFolderProvider(id);
        // The value is cached per prompt id, so the same id returns the same reference.
        QCOMPARE(&value, &m_providers->promptFolderProvider(id));
        QTRY_VERIFY(value.hasValue() && value.value() == a);

        const Prompt prompt = *awaitTask(db().getPrompt(id));
        const Prompt moved(id, prompt.title(), prompt.content(), prompt.createdAt(), prompt.updatedAt(),
                           prompt.lastUsedAt(), prompt.usageCount(), b.id());
        QVERIFY(awaitTask(m_providers->promptRepositoryProvider().updatePrompt(moved)).value());
        QTRY_COMPARE(value.value(), std::optional<Folder>(b));

        awaitTask(db().renameFolder(b.id(), "Beta"));
        // Renaming the folder updates the value even though the prompt row itself is unchanged.
        QTRY_COMPARE(value.value()->name(), QStringLiteral("Beta"));

        awaitTask(db().deleteFolder(b.id()));
        // Once its folder is deleted the prompt is unfiled, so the value becomes an empty
        // optional.
        QTRY_COMPARE(value.value(), std::nullopt);

        AsyncValue<std::optional<Folder>> &missing = m_providers->promptFolderProvider(id + 100);
        // An id with no prompt loads to an empty optional, not to an error.
        QTRY_VERIFY(missing.hasValue() && !missing.value());
    }

    void unusableStoreShowsAsErrors()
    {
        {
            // The file is filled with text before any provider touches it, so opening the store
            // fails.
            QFile file(m_dir->filePath("corvane.db"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("not a database\n").repeated(100));
        }
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Prompt store: cannot open "));
        AsyncValue<QList<Prompt>> &prompts = m_providers->promptsProvider();
        AsyncValue<QHash<qint64, qint64>> &counts = m_providers->folderCountsProvider();
        AsyncValue<std::optional<Folder>> &promptFolder = m_providers->promptFolderProvider(1);
        // All three derived values end in the error state.
        QTRY_VERIFY(prompts.hasError() && counts.hasError() && promptFolder.hasError());
        // An error comes without a value, not alongside an empty or stale one.
        QVERIFY(!prompts.hasValue());
    }
};

QTEST_GUILESS_MAIN(TestLibraryProviders)
#include "test_library_providers.moc"
