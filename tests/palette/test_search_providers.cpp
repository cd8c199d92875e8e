/*
 * Tests SearchProviders built over LibraryProviders and a recording telemetry sink, with each case
 * on a fresh database file in a temporary directory. Prompts and folders are written through
 * awaited AppDatabase tasks. The filtered list, folder results and telemetry are then read back
 * after changes to the query, the active folder or the store. Query and folder changes are checked
 * at once, since the ranking reruns synchronously on them, while database writes are polled with
 * QTRY because the prompt list reloads asynchronously. Where scores decide the order, ranking is
 * checked against the reference implementation rather than fixed lists.
 */
#include "library/app_database.h"
#include "library/library_providers.h"
#include "palette/search_providers.h"
#include "reference_search.h"

#include "support/tasks.h"

#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Keeps every event with its properties in arrival order, so a test can check both which telemetry
// was sent and in what sequence.
class RecordingSink : public TelemetrySink {
public:
    void track(const QString &event, const QVariantMap &properties) override { events.append({event, properties}); }
    QList<std::pair<QString, QVariantMap>> events;
};

// Keeps list order, so comparing this result also checks ranking; idSet drops the order where ties
// leave it open.
QList<qint64> idsOf(const RankedPrompts &prompts)
{
    QList<qint64> ids;
    for (const Prompt &prompt : prompts)
        ids.append(prompt.id());
    return ids;
}

QSet<qint64> idSet(const RankedPrompts &prompts)
{
    const QList<qint64> ids = idsOf(prompts);
    return QSet<qint64>(ids.begin(), ids.end());
}

QStringList namesOf(const QList<Folder> &folders)
{
    QStringList names;
    for (const Folder &folder : folders)
        names.append(folder.name());
    return names;
}

} // namespace

class TestSearchProviders : public QObject {
    Q_OBJECT
private:
    // All four members are rebuilt in init and reset in cleanup, so each case starts from an empty
    // store in its own temporary directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LibraryProviders> m_library;
    std::unique_ptr<RecordingSink> m_sink;
    std::unique_ptr<SearchProviders> m_search;

    AppDatabase &db() { return m_library->databaseProvider(); }
    qint64 create(const QString &title, const QString &content, std::optional<qint64> folder = std::nullopt)
    {
        // Blocks until the insert finishes and returns the new prompt's id; the lists that watch
        // the store may still update later.
        return awaitTask(db().createPrompt(title, content, folder));
    }

    // The palette's list holds what the plain ranking gives for the same list, query and
    // folder: the same prompts, best first (prompts of equal score in any order).
    void verifyAgainstReference()
    {
        const AsyncValue<RankedPrompts> &filtered = m_search->filteredPromptsProvider();
        QVERIFY(filtered.hasValue());
        const QList<reference::RankedPrompt> expected =
            reference::filteredPrompts(m_library->promptsProvider().value(), m_search->searchQueryProvider().get(),
                                       m_library->activeFolderProvider().get(), QDateTime::currentDateTime());
        QHash<qint64, double> scores;
        for (const reference::RankedPrompt &ranked : expected)
            scores.insert(ranked.prompt.id(), ranked.score);
        const QList<qint64> ids = idsOf(filtered.value());
        // Set equality alone would hide a prompt listed twice; the size check that follows catches
        // that.
        QCOMPARE(QSet<qint64>(ids.begin(), ids.end()), QSet<qint64>(scores.keyBegin(), scores.keyEnd()));
        QCOMPARE(ids.size(), expected.size());
        // Only non-increasing scores are required, so equal scores may come in either order:
        // scores 3, 3, 1 accept both orders of the two 3s.
        for (qsizetype k = 1; k < ids.size(); ++k)
            QVERIFY(scores[ids[k - 1]] >= scores[ids[k]]);
    }

private slots:
    // Test mode keeps QStandardPaths away from the user's real locations for the whole run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_library = std::make_unique<LibraryProviders>(m_dir->filePath("corvane.db"));
        m_sink = std::make_unique<RecordingSink>();
        m_search = std::make_unique<SearchProviders>(*m_library, *m_sink);
    }
    void cleanup()
    {
        // m_search was built over *m_library and *m_sink, so it goes first; the library's database
        // file lives in m_dir, which goes last.
        m_search.reset();
        m_library.reset();
        m_dir.reset();
    }

    void filteredPromptsFollowQueryFolderAndList()
    {
        const Folder work = *awaitTask(db().getOrCreateFolder("Work"));
        const qint64 report = create("Alpha report", "quarterly figures", work.id());
        const qint64 notes = create("Beta notes", "meeting");
        const qint64 soup = create("Soup", "alphabet soup recipe");

        AsyncValue<RankedPrompts> &filtered = m_search->filteredPromptsProvider();
        // Each call returns the same object, so the reference taken here keeps seeing later
        // updates.
        QCOMPARE(&filtered, &m_search->filteredPromptsProvider());
        // Until the first load completes, the list reports loading rather than an empty value.
        QVERIFY(filtered.isLoading());
        QTRY_VERIFY(filtered.hasValue());
        QCOMPARE(filtered.value().size(), 3);
        verifyAgainstReference();

        // A blank query lists by frecency: the prompt just used comes first.
        awaitTask(db().incrementUsage(notes));
        // QTRY because the usage increment reaches the list only after the list reloads from the
        // store.
        QTRY_COMPARE(filtered.value().first().id(), notes);

        // Synchronous on every watched change.
        m_search->searchQueryProvider().set("alpha");
        // 'alpha' matches report by its title and soup by its content ('alphabet'), but not 'Beta
        // notes'; the title match is expected to rank first.
        QCOMPARE(idSet(filtered.value()), (QSet<qint64>{report, soup}));
        QCOMPARE(filtered.value().first().id(), report);
        verifyAgainstReference();
        // -1 leaves only soup, the one matching prompt created without a folder.
        m_library->activeFolderProvider().set(-1);
        QCOMPARE(idsOf(filtered.value()), QList<qint64>{soup});
        m_library->activeFolderProvider().set(work.id());
        QCOMPARE(idsOf(filtered.value()), QList<qint64>{report});
        // The whitespace-only query acts as blank, so only the folder filter applies, and report
        // is the one prompt in Work.
        m_search->searchQueryProvider().set("   ");
        QCOMPARE(idsOf(filtered.value()), QList<qint64>{report});

        // A new prompt reaches the list while a query and a folder are set.
        m_search->searchQueryProvider().set("alp");
        const qint64 third = create("Alpine trip", "packing list", work.id());
        // Work now holds report and the new prompt, and both match 'alp', which makes two.
        QTRY_COMPARE(filtered.value().size(), 2);
        QVERIFY(idsOf(filtered.value()).contains(third));
        verifyAgainstReference();

        // An edited title is searched by its new text.
        Prompt edited = *awaitTask(db().getPrompt(notes));
        edited = Prompt(edited.id(), "Alpha beta notes", edited.content(), edited.createdAt(), edited.updatedAt(),
                        edited.lastUsedAt(), edited.usageCount(), work.id());
        QVERIFY(awaitTask(db().updatePrompt(edited)));
        // notes now sits in Work with a title matching 'alp', which makes three.
        QTRY_COMPARE(filtered.value().size(), 3);
        verifyAgainstReference();

        // The retry recomputes from the current list.
        m_search->invalidateFilteredPrompts();
        // No QTRY: the retry produces a value at once from the list already held.
        QVERIFY(filtered.hasValue());
        verifyAgainstReference();
    }

    // Episodes are recorded through the providers: the first keystroke's run counts, a
    // whitespace-only change of the text is the same query, a blank query times nothing.
    // The list's records give up long contents once the index has them; a record read again
    // with another content, even one that looks like what a given-up record still holds (nothing
    // at all), is searched by its new text.
    void contentChangedAfterItWasGivenUpIsSearchedAnew()
    {
        // About 720 characters of filler come before the word, so 'sentinel' sits deep in a long
        // content and is absent from the title.
        const QString longContent = QString("plain words ").repeated(60) + "sentinel" + QString(" more").repeated(40);
        const qint64 id = create("Kept title", longContent);
        AsyncValue<RankedPrompts> &filtered = m_search->filteredPromptsProvider();
        m_search->searchQueryProvider().set("sentinel");
        QTRY_COMPARE(idsOf(filtered.value()), QList<qint64>{id});
        // Waits until the list's record no longer holds the content; the match above must survive
        // that.
        QTRY_VERIFY(!m_library->promptsProvider().value().first().holdsContent());

        // An empty content, one without the word, and a short one with it; the empty one looks
        // like what a given-up record holds.
        for (const QString &changed : {QString(), QString("plain words"), QString("sentinel")}) {
            Prompt edited = *awaitTask(db().getPrompt(id));
            edited = Prompt(edited.id(), edited.title(), changed, edited.createdAt(), edited.updatedAt(),
                            edited.lastUsedAt(), edited.usageCount(), edited.folderId());
            QVERIFY(awaitTask(db().updatePrompt(edited)));
            // Waits until the record holds exactly the new bytes, because the list reloads
            // asynchronously after the write.
            QTRY_VERIFY(m_library->promptsProvider().value().first().holdsContent()
                        && m_library->promptsProvider().value().first().contentUtf8() == changed.toUtf8());
            // Checked without waiting once the list holds the new content: the prompt is expected
            // only when the new text contains 'sentinel'.
            QCOMPARE(idsOf(filtered.value()), changed.contains("sentinel") ? QList<qint64>{id} : QList<qint64>{});
            // Long again, so the next row starts from a given-up record.
            edited = Prompt(edited.id(), edited.title(), longContent, edited.createdAt(), edited.updatedAt(),
                            edited.lastUsedAt(), edited.usageCount(), edited.folderId());
            QVERIFY(awaitTask(db().updatePrompt(edited)));
            QTRY_COMPARE(idsOf(filtered.value()), QList<qint64>{id});
            QTRY_VERIFY(!m_library->promptsProvider().value().first().holdsContent());
        }
    }

    void searchTelemetryFollowsTheQuery()
    {
        create("Alpha report", "x");
        create("Alpine trip", "y");
        create("Beta", "z");
        AsyncValue<RankedPrompts> &filtered = m_search->filteredPromptsProvider();
        QTRY_VERIFY(filtered.hasValue());
        // Same object on each call, like the other providers.
        QCOMPARE(&m_search->searchTelemetryProvider(), &m_search->searchTelemetryProvider());

        Cell<QString> &query = m_search->searchQueryProvider();
        query.set("a");
        // The first non-blank query opens an episode.
        QVERIFY(m_search->searchTelemetryProvider().isActive());
        query.set("al");
        // 'al ' trims to 'al', the same query, so it changes nothing in the episode.
        query.set("al ");
        query.set("alp");
        QCOMPARE(filtered.value().size(), 2);
        // Clearing the query closes the episode as abandoned with the last run's 2 results,
        // followed by its timing.
        query.set("");
        QCOMPARE(m_sink->events.size(), 2);
        QCOMPARE(m_sink->events[0].first, QStringLiteral("prompt_searched"));
        QCOMPARE(m_sink->events[0].second,
                 (QVariantMap{{"outcome", "abandoned"}, {"result_count", 2}}));
        QCOMPARE(m_sink->events[1].first, QStringLiteral("search_timing_recorded"));
        QVERIFY(m_sink->events[1].second.value("duration_us").toLongLong() >= 0);

        // With no episode open, a pick records nothing.
        m_search->searchTelemetryProvider().promptPicked();
        QCOMPARE(m_sink->events.size(), 2);
        query.set("beta");
        m_search->searchTelemetryProvider().promptPicked();
        // 'beta' opens a fresh episode; the pick reports its single result, then its timing.
        QCOMPARE(m_sink->events.size(), 4);
        QCOMPARE(m_sink->events[2].second, (QVariantMap{{"outcome", "picked_prompt"}, {"result_count", 1}}));
    }

    void folderResultsFollowQueryAndFolders()
    {
        awaitTask(db().getOrCreateFolder("Work"));
        awaitTask(db().getOrCreateFolder("writing"));
        const Folder personal = *awaitTask(db().getOrCreateFolder("Personal"));
        Cell<QList<Folder>> &results = m_search->folderSearchResultsProvider();
        QCOMPARE(&results, &m_search->folderSearchResultsProvider());
        QTRY_VERIFY(m_library->foldersProvider().hasValue());
        // A blank query gives no folder results even once the folders have loaded.
        QVERIFY(results.get().isEmpty());

        // The padded query trims to 'w', which finds Work and then writing.
        m_search->searchQueryProvider().set(" w ");
        QCOMPARE(namesOf(results.get()), (QStringList{"Work", "writing"}));
        m_library->activeFolderProvider().set(personal.id());
        m_search->searchQueryProvider().set("wr");
        QList<Folder> expected;
        // The results must equal the reference ranking exactly, order included.
        for (const reference::RankedFolder &ranked : reference::folderResults(m_library->foldersProvider().value(), "wr"))
            expected.append(ranked.folder);
        QCOMPARE(results.get(), expected);
        QCOMPARE(namesOf(results.get()), (QStringList{"writing", "Work"}));

        awaitTask(db().getOrCreateFolder("Wrap"));
        // The new folder shows up after the folder list reloads, and it ranks ahead of the other
        // two.
        QTRY_COMPARE(results.get().size(), 3);
        QCOMPARE(results.get().first().name(), QStringLiteral("Wrap"));

        m_search->searchQueryProvider().set("");
        QVERIFY(results.get().isEmpty());
    }

    void failedStoreShowsAsErrorAndRetryKeepsIt()
    {
        {
            QFile file(m_dir->filePath("corvane.db"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Fills the database path with 15 × 100 = 1500 bytes that are not a database, before
            // any provider opens it.
            file.write(QByteArray("not a database\n").repeated(100));
        }
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Prompt store: cannot open "));
        AsyncValue<RankedPrompts> &filtered = m_search->filteredPromptsProvider();
        Cell<QList<Folder>> &folders = m_search->folderSearchResultsProvider();
        // The failed load shows as an error rather than as an empty list.
        QTRY_VERIFY(filtered.hasError());
        m_search->searchQueryProvider().set("a");
        QVERIFY(filtered.hasError());
        QVERIFY(folders.get().isEmpty());

        // The retry runs against the same broken store, so the error remains both at once and
        // after a wait.
        m_search->invalidateFilteredPrompts();
        QVERIFY(filtered.hasError());
        QTest::qWait(200);
        QVERIFY(filtered.hasError());
        m_search->searchQueryProvider().set("");
        // No ranking ran, so the episode reports no results and no timing.
        QCOMPARE(m_sink->events.size(), 1);
        QCOMPARE(m_sink->events[0].second.value("result_count").toInt(), 0);
        // The store leaves the unreadable file untouched, still at 1500 bytes.
        QCOMPARE(QFile(m_dir->filePath("corvane.db")).size(), qint64(1500));
    }

    // Start-up holds the store until the first frame is drawn: a query typed while the list is
    // still loading is answered as soon as the list arrives.
    void queryTypedBeforeTheListArrivesIsAnswered()
    {
        const qint64 report = create("Alpha report", "quarterly figures");
        create("Beta notes", "meeting");
        const qint64 soup = create("Soup", "alphabet soup recipe");
        // Holding operations keeps the initial load pending, so the query below is set while the
        // list is still loading.
        db().holdOperations();

        AsyncValue<RankedPrompts> &filtered = m_search->filteredPromptsProvider();
        m_search->searchQueryProvider().set("alpha");
        QTest::qWait(200);
        QVERIFY(filtered.isLoading());

        // After resuming, the held load completes and the earlier query is applied to it without
        // being set again.
        db().resumeOperations();
        QTRY_VERIFY(filtered.hasValue());
        QCOMPARE(idSet(filtered.value()), (QSet<qint64>{report, soup}));
        QCOMPARE(filtered.value().first().id(), report);
        verifyAgainstReference();
    }
};

QTEST_GUILESS_MAIN(TestSearchProviders)
#include "test_search_providers.moc"
