/*
 * Implements LibraryProviders' lazily created values over one AppDatabase, and PromptFolderValue,
 * which tracks the folder of a single prompt. The database is created on first request, and the
 * repository and the other values are built on it. promptsProvider and foldersProvider return the
 * store's shared live lists and call start on every request; only the first call runs a query.
 * Folder counts are re-read from the store each time the prompts list emits. Reads that finish
 * after their target is destroyed are dropped through QPointer checks.
 */
#include "library/library_providers.h"

#include <QPointer>

namespace corvane {

// promptFolderProvider's value: re-reads the prompt and its folder after every change to the
// prompts table and whenever the folder list emits; a newer read makes older ones stale.
class PromptFolderValue : public AsyncValue<std::optional<Folder>> {
public:
    PromptFolderValue(qint64 promptId, AppDatabase &database, AsyncValue<QList<Folder>> &folders)
        : m_promptId(promptId), m_database(database)
    {
        // Both connections are made before start, so the first emission of the prompt list is not
        // missed.
        connect(&folders, &Observable::changed, this, [this] { refresh(); });
        LiveList<Prompt> *promptChanges = database.watchPromptsInFolder();
        connect(promptChanges, &Observable::changed, this, [this] { refresh(); });
        promptChanges->start();
        refresh();
    }

private:
    // Each refresh bumps the generation; a read that finishes after a newer one began is
    // discarded.
    void refresh() { load(this, &m_database, m_promptId, ++m_generation); }

    // A coroutine of its own (not a member) so that nothing dangles when the value is destroyed
    // while a read is outstanding; the store outlives every value.
    static QCoro::Task<void> load(QPointer<PromptFolderValue> self, AppDatabase *database,
                                  qint64 promptId, quint64 generation)
    {
        // Stale when the value is gone or a newer read has started.
        const auto current = [&] { return self && self->m_generation == generation; };
        try {
            const std::optional<Prompt> prompt = co_await database->getPrompt(promptId);
            if (!current())
                co_return;
            std::optional<Folder> folder;
            // A missing prompt, or a prompt without a folder, sets the value to none.
            if (prompt && prompt->folderId()) {
                folder = co_await database->getFolder(*prompt->folderId());
                if (!current())
                    co_return;
            }
            self->setValue(folder);
        } catch (...) {
            if (current())
                self->setError(std::current_exception());
        }
    }

    qint64 m_promptId;
    AppDatabase &m_database;
    quint64 m_generation = 0;
};

LibraryProviders::LibraryProviders(QString databasePath, QObject *parent)
    : QObject(parent), m_databasePath(std::move(databasePath))
{
}

LibraryProviders::~LibraryProviders() = default;

AppDatabase &LibraryProviders::databaseProvider()
{
    if (!m_database) {
        m_database = m_databasePath.isEmpty() ? std::make_unique<AppDatabase>()
                                              : std::make_unique<AppDatabase>(m_databasePath);
        // Called only once, when the store is first created.
        m_database->watchOtherConnections();
    }
    return *m_database;
}

PromptRepository &LibraryProviders::promptRepositoryProvider()
{
    if (!m_repository)
        m_repository = std::make_unique<PromptRepository>(databaseProvider());
    return *m_repository;
}

AsyncValue<QList<Prompt>> &LibraryProviders::promptsProvider()
{
    // Calling start on every request is harmless; later calls do nothing.
    LiveList<Prompt> *prompts = promptRepositoryProvider().watchAllPrompts();
    prompts->start();
    return *prompts;
}

AsyncValue<QList<Folder>> &LibraryProviders::foldersProvider()
{
    LiveList<Folder> *folders = databaseProvider().watchAllFolders();
    folders->start();
    return *folders;
}

AsyncValue<QHash<qint64, qint64>> &LibraryProviders::folderCountsProvider()
{
    if (!m_folderCounts) {
        m_folderCounts = std::make_unique<AsyncValue<QHash<qint64, qint64>>>();
        AsyncValue<QList<Prompt>> &prompts = promptsProvider();
        // The counts object is the connection's context, so the connection ends when the counts
        // are destroyed.
        connect(&prompts, &Observable::changed, m_folderCounts.get(), [this] { recountFolders(); });
        // While the prompts are still loading, the first count waits for their first emission.
        if (!prompts.isLoading())
            recountFolders();
    }
    return *m_folderCounts;
}

namespace {

// Results come back in the order the store ran the queries, so the last one to land is the
// newest count.
QCoro::Task<void> loadFolderCounts(QPointer<AsyncValue<QHash<qint64, qint64>>> counts, AppDatabase *database)
{
    try {
        QHash<qint64, qint64> value = co_await database->getPromptCountsByFolder();
        if (counts)
            counts->setValue(std::move(value));
    } catch (...) {
        if (counts)
            counts->setError(std::current_exception());
    }
}

} // namespace

void LibraryProviders::recountFolders()
{
    const LiveList<Prompt> *prompts = m_database->watchAllPrompts();
    // An error in the prompts list is passed on to the counts without querying the store.
    if (prompts->hasError())
        m_folderCounts->setError(prompts->error());
    else
        loadFolderCounts(m_folderCounts.get(), m_database.get());
}

Cell<std::optional<qint64>> &LibraryProviders::activeFolderProvider()
{
    if (!m_activeFolder)
        m_activeFolder = std::make_unique<Cell<std::optional<qint64>>>();
    return *m_activeFolder;
}

AsyncValue<std::optional<Folder>> &LibraryProviders::promptFolderProvider(qint64 promptId)
{
    // The first request for an id inserts an empty slot, which is filled just below.
    auto &value = m_promptFolders[promptId];
    if (!value)
        value = std::make_unique<PromptFolderValue>(promptId, databaseProvider(), foldersProvider());
    return *value;
}

} // namespace corvane
