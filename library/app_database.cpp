/*
 * Implements the prompt store by turning each operation into a job for store::Worker. The public
 * methods wrap a store query in a lambda; run() posts it, or once closed returns a future already
 * holding a StoreError; write() adds the connection's checkWritable step; and awaitJob turns the
 * QFuture into a task. The worker's change callback queues markChanged onto the UI thread, which
 * invalidates whichever live lists exist, and the data_version poll reaches markChanged too, for
 * commits from other connections. close() stops the poll and destroys the worker.
 */
#include "library/app_database.h"

#include "library/prompt_lists.h"
#include "library/sqlite_statement.h"
#include "library/store_error.h"
#include "library/store_queries.h"
#include "library/store_worker.h"

#include <QFutureWatcher>
#include <QStandardPaths>

#include <sqlite3.h>

#include <qcoro/qcorofuture.h>

namespace corvane {

// "Now" is taken inside each job, when the operation runs on the worker.

namespace {

// The awaiting side of a job. A free coroutine, so nothing of the store is touched after the
// job completes: awaiting stays safe when the store is gone by then.
template <typename T>
QCoro::Task<T> awaitJob(QFuture<T> future)
{
    co_return co_await future;
}

QCoro::Task<void> awaitJob(QFuture<void> future)
{
    co_await future;
}

} // namespace

AppDatabase::AppDatabase(QObject *parent) : AppDatabase(defaultPath(), parent) {}

AppDatabase::AppDatabase(const QString &path, QObject *parent) : QObject(parent), m_path(path)
{
    // Runs on the worker thread; the queued call reaches this object before the finished job's
    // awaiting coroutine resumes, so live lists re-run right after the write they must see.
    m_worker = std::make_unique<store::Worker>(m_path, [this](store::Tables tables) {
        // Captures tables by value, because the call runs later on this object's thread, after the
        // worker's callback has returned.
        QMetaObject::invokeMethod(this, [this, tables] { markChanged(tables); }, Qt::QueuedConnection);
    });
}

AppDatabase::~AppDatabase()
{
    // Same path as an explicit close(); after an earlier close it finds m_worker empty and only
    // stops the timer again.
    close();
}

void AppDatabase::holdOperations()
{
    // Does nothing after close(), when there is no worker to hold.
    if (m_worker)
        m_worker->hold();
}

void AppDatabase::resumeOperations()
{
    if (m_worker)
        m_worker->release();
}

QString AppDatabase::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/corvane.db");
}

template <typename T, typename F>
QFuture<T> AppDatabase::write(F fn)
{
    return run<T>([fn = std::move(fn)](store::Connection &connection) mutable {
        sqlite3 *db = connection.db();
        // Checked inside the job on the worker, so the refusal reflects the file's state when this
        // write's turn comes, not when it was posted.
        connection.checkWritable();
        return fn(db);
    });
}

template <typename T, typename F>
QFuture<T> AppDatabase::run(F fn)
{
    // Without a worker the caller still gets a future, already finished with a StoreError, so
    // co_await throws as for any failed operation.
    if (!m_worker) {
        QPromise<T> promise;
        // The future counts as finished only after finish(), by which point the exception is
        // already stored.
        promise.start();
        promise.setException(std::make_exception_ptr(StoreError(QStringLiteral("the prompt store is closed"))));
        promise.finish();
        return promise.future();
    }
    return m_worker->run<T>(std::move(fn));
}

QCoro::Task<QList<Prompt>> AppDatabase::getAllPrompts()
{
    return awaitJob(run<QList<Prompt>>([](sqlite3 *db) { return store::allPrompts(db); }));
}

QCoro::Task<QList<Prompt>> AppDatabase::getRecentPrompts()
{
    return awaitJob(run<QList<Prompt>>([](sqlite3 *db) { return store::recentPrompts(db); }));
}

QCoro::Task<std::optional<Prompt>> AppDatabase::getPrompt(qint64 id)
{
    return awaitJob(run<std::optional<Prompt>>([id](sqlite3 *db) { return store::promptById(db, id); }));
}

QCoro::Task<qint64> AppDatabase::createPrompt(QString title, QString content, std::optional<qint64> folderId)
{
    // Captures by value: the job runs on the worker after this call has returned, so it cannot
    // refer to the parameters.
    return awaitJob(write<qint64>([=](sqlite3 *db) {
        return store::createPrompt(db, title, content, folderId, QDateTime::currentDateTime());
    }));
}

QCoro::Task<bool> AppDatabase::updatePrompt(Prompt prompt)
{
    return awaitJob(write<bool>([=](sqlite3 *db) {
        return store::replacePrompt(db, prompt, QDateTime::currentDateTime());
    }));
}

QCoro::Task<qint64> AppDatabase::deletePrompt(qint64 id)
{
    return awaitJob(write<qint64>([id](sqlite3 *db) { return store::deletePrompt(db, id); }));
}

QCoro::Task<void> AppDatabase::incrementUsage(qint64 id)
{
    return awaitJob(write<void>([id](sqlite3 *db) { store::incrementUsage(db, id, QDateTime::currentDateTime()); }));
}

QCoro::Task<QList<Folder>> AppDatabase::getAllFolders()
{
    return awaitJob(run<QList<Folder>>([](sqlite3 *db) { return store::allFolders(db); }));
}

QCoro::Task<std::optional<Folder>> AppDatabase::getFolder(qint64 id)
{
    return awaitJob(run<std::optional<Folder>>([id](sqlite3 *db) { return store::folderById(db, id); }));
}

QCoro::Task<std::optional<Folder>> AppDatabase::getFolderByName(QString name)
{
    return awaitJob(run<std::optional<Folder>>([=](sqlite3 *db) { return store::folderByName(db, name); }));
}

QCoro::Task<std::optional<Folder>> AppDatabase::getOrCreateFolder(QString name)
{
    return awaitJob(write<std::optional<Folder>>([=](sqlite3 *db) {
        return store::getOrCreateFolder(db, name, QDateTime::currentDateTime());
    }));
}

QCoro::Task<void> AppDatabase::renameFolder(qint64 id, QString newName)
{
    return awaitJob(write<void>([=](sqlite3 *db) { store::renameFolder(db, id, newName); }));
}

QCoro::Task<qint64> AppDatabase::deleteFolder(qint64 id)
{
    return awaitJob(write<qint64>([id](sqlite3 *db) { return store::deleteFolder(db, id); }));
}

QCoro::Task<QHash<qint64, qint64>> AppDatabase::getPromptCountsByFolder()
{
    return awaitJob(run<QHash<qint64, qint64>>([](sqlite3 *db) { return store::promptCountsByFolder(db); }));
}

namespace {

// Runs write(item) for each item inside one transaction. A failing item ends the batch: the
// items before it are still committed, as if each had been its own operation.
template <typename Item, typename Out, typename Write>
QList<Out> writeBatch(sqlite3 *db, const QList<Item> &items, Write write)
{
    QList<Out> out;
    out.reserve(items.size());
    sqlite::Transaction transaction(db);
    try {
        for (const Item &item : items)
            out.append(write(item));
    } catch (...) {
        // Kept aside before the commit attempt, so that attempt cannot replace the error rethrown
        // at the end. Committing the earlier items also needs rows in out and a transaction SQLite
        // still holds open (sqlite3_get_autocommit returns zero), since a failing statement can
        // end it. For example, items a, b, c with c failing commit a and b.
        const std::exception_ptr error = std::current_exception();
        // Nothing more goes into a file found damaged, not even the rows before the failing one.
        if (!out.isEmpty() && !sqlite3_get_autocommit(db) && !store::isDamage(error)) {
            try {
                transaction.commit();
            } catch (...) {
                // The item's own error is the one to report.
            }
        }
        std::rethrow_exception(error);
    }
    transaction.commit();
    return out;
}

} // namespace

QCoro::Task<QList<std::pair<Folder, bool>>> AppDatabase::getOrCreateFolders(QStringList names)
{
    using Out = std::pair<Folder, bool>;
    return awaitJob(write<QList<Out>>([names = std::move(names)](sqlite3 *db) {
        return writeBatch<QString, Out>(db, names, [db](const QString &name) {
            // Looked up first because getOrCreateFolder's result does not say whether it inserted;
            // a found folder is reported with false.
            if (auto existing = store::folderByName(db, name))
                return Out(*existing, false);
            const std::optional<Folder> folder =
                store::getOrCreateFolder(db, name, QDateTime::currentDateTime());
            // None means a blank name by getOrCreateFolder's contract; the throw ends the batch
            // with the earlier folders committed.
            if (!folder)
                throw StoreError(QStringLiteral("Folder name must not be blank"));
            return Out(*folder, true);
        });
    }));
}

QCoro::Task<QList<Prompt>> AppDatabase::writePrompts(QList<Prompt> prompts)
{
    return awaitJob(write<QList<Prompt>>([prompts = std::move(prompts)](sqlite3 *db) {
        return writeBatch<Prompt, Prompt>(db, prompts, [db](const Prompt &prompt) {
            // Whole seconds in UTC: binding a local date-time converts it to UTC, a lookup of
            // the time zone per call, which a batch of thousands of rows would pay three times
            // per row. The returned rows get local time like every record, once.
            const QDateTime utcNow = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
            if (prompt.id() == 0) {
                // Checked only for new prompts; its throw ends the batch like any other item
                // failure.
                store::requireContent(prompt);
                const qint64 id = store::createPrompt(db, prompt.title(), prompt.content(),
                                                      prompt.folderId(), utcNow);
                // One local conversion serves all three stamps, matching createPrompt's createdAt
                // = updatedAt = lastUsedAt, with usageCount starting at 0.
                const QDateTime now = utcNow.toLocalTime();
                return prompt.withRecord(id, now, now, now, 0, prompt.folderId());
            }
            store::replacePrompt(db, prompt, utcNow);
            // Only updatedAt is new; createdAt, lastUsedAt and usageCount are echoed from the
            // input prompt, not reread from the row.
            return prompt.withRecord(prompt.id(), prompt.createdAt(), utcNow.toLocalTime(), prompt.lastUsedAt(),
                                     prompt.usageCount(), prompt.folderId());
        });
    }));
}

LiveList<Prompt> *AppDatabase::watchAllPrompts()
{
    // Built on first call and then reused, so every caller shares one list, parented to this
    // object.
    if (!m_allPrompts)
        m_allPrompts = promptList(store::PromptListFilter::All);
    return m_allPrompts;
}

LiveList<Folder> *AppDatabase::watchAllFolders()
{
    if (!m_allFolders)
        m_allFolders = new LiveList<Folder>(
            [this](bool) {
                return run<LiveRows<Folder>>([](sqlite3 *db) { return LiveRows<Folder>{store::allFolders(db), {}}; });
            },
            this);
    return m_allFolders;
}

LiveList<Prompt> *AppDatabase::watchPromptsInFolder()
{
    if (!m_unfiledPrompts)
        m_unfiledPrompts = promptList(store::PromptListFilter::Unfiled);
    return m_unfiledPrompts;
}

LiveList<Prompt> *AppDatabase::promptList(store::PromptListFilter filter)
{
    // One cursor per list, captured by every read the list issues, so readPromptList keeps its
    // state between runs; shared ownership keeps it alive in jobs still queued on the worker.
    auto cursor = std::make_shared<store::PromptListCursor>();
    return new LiveList<Prompt>(
        [this, cursor, filter](bool whole) {
            return run<LiveRows<Prompt>>([cursor, filter, whole](store::Connection &connection) {
                return store::readPromptList(connection, *cursor, filter, whole);
            });
        },
        this, &store::patchByLastUse);
}

void AppDatabase::markChanged(store::Tables tables)
{
    // A prompt change invalidates both prompt lists; lists never requested are still null and are
    // skipped.
    if (tables.testFlag(store::Table::Prompts)) {
        if (m_allPrompts)
            m_allPrompts->invalidate();
        if (m_unfiledPrompts)
            m_unfiledPrompts->invalidate();
    }
    if (tables.testFlag(store::Table::Folders) && m_allFolders)
        m_allFolders->invalidate();
}

QTimer *AppDatabase::watchOtherConnections()
{
    if (!m_watchTimer) {
        m_watchTimer = new QTimer(this);
        m_watchTimer->setTimerType(Qt::PreciseTimer);
        m_watchTimer->setInterval(kWatchIntervalMs);
        connect(m_watchTimer, &QTimer::timeout, this, &AppDatabase::checkOtherConnections);
    }
    m_watchTimer->start();
    return m_watchTimer;
}

void AppDatabase::checkOtherConnections()
{
    // One poll at a time: a tick while the previous job is queued or running is dropped, so a held
    // or slow worker collects no backlog of polls.
    if (m_watchInFlight)
        return;
    m_watchInFlight = true;
    auto *watcher = new QFutureWatcher<qint64>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // deleteLater, because this lambda runs inside the watcher's own finished signal.
        watcher->deleteLater();
        m_watchInFlight = false;
        try {
            const qint64 version = watcher->result();
            // m_lastDataVersion starts empty, so the first successful tick always differs and
            // reruns every list; versions 7 then 7 mark nothing, 7 then 8 mark both tables. A
            // throwing result() skips the update, so the next tick compares against the old value.
            if (version != m_lastDataVersion)
                markChanged(store::Table::Prompts | store::Table::Folders);
            m_lastDataVersion = version;
        } catch (...) {
            // Swallowed: a failing store is reported by the operations; the next tick retries.
        }
    });
    // Connected before setFuture, so even a future that has already finished, as run() returns
    // once closed, still delivers finished.
    watcher->setFuture(run<qint64>([](sqlite3 *db) { return store::dataVersion(db); }));
}

void AppDatabase::close()
{
    // The timer stops first so no further tick posts a poll; after m_worker is reset, run() fails
    // every later call.
    if (m_watchTimer)
        m_watchTimer->stop();
    m_worker.reset();
}

} // namespace corvane
