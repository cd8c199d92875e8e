#pragma once

#include "library/folder.h"
#include "library/live_list.h"
#include "library/prompt.h"
#include "library/store_connection.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

namespace corvane {

namespace store {
class Worker;
enum class PromptListFilter;
}

// The prompt store: one SQLite file ("corvane.db" in the per-user data directory unless a path
// is given), schema version 4.
//
// Threads: the object lives on the UI thread and is used only there. All SQL runs on one
// connection owned by a dedicated worker thread, one statement after another in call order.
// Every operation posts its job when called (QCoro tasks start eagerly) and its result resumes
// the awaiting coroutine on the UI thread. A failed operation throws from co_await: StoreError,
// or SqliteError carrying SQLite's message. The file is opened, configured and upgraded lazily
// by the first operation; if that fails, the failure is logged once ("Prompt store: cannot open
// <path>: <reason>") and every operation fails with it, leaving the file untouched.
class AppDatabase : public QObject {
    Q_OBJECT
public:
    static constexpr int kWatchIntervalMs = 2000;

    explicit AppDatabase(QObject *parent = nullptr);
    explicit AppDatabase(const QString &path, QObject *parent = nullptr);
    // Closes the database (see close()).
    ~AppDatabase() override;

    // QStandardPaths::AppDataLocation + "/corvane.db".
    static QString defaultPath();
    const QString &path() const { return m_path; }

    // Every prompt in storage order.
    QCoro::Task<QList<Prompt>> getAllPrompts();
    // At most 5 prompts, most recently used first.
    QCoro::Task<QList<Prompt>> getRecentPrompts();
    QCoro::Task<std::optional<Prompt>> getPrompt(qint64 id);
    // Inserts with createdAt = updatedAt = lastUsedAt = now; returns the new id.
    QCoro::Task<qint64> createPrompt(QString title, QString content,
                                     std::optional<qint64> folderId = std::nullopt);
    // Writes the whole record over the row with its id, stamping updatedAt with now; true when
    // a row was replaced.
    QCoro::Task<bool> updatePrompt(Prompt prompt);
    // Number of rows deleted.
    QCoro::Task<qint64> deletePrompt(qint64 id);
    // usageCount + 1 and lastUsedAt = now; nothing when the prompt does not exist.
    QCoro::Task<void> incrementUsage(qint64 id);

    // Ordered by name, binary collation.
    QCoro::Task<QList<Folder>> getAllFolders();
    QCoro::Task<std::optional<Folder>> getFolder(qint64 id);
    // Matches the trimmed name without regard to ASCII letter case.
    QCoro::Task<std::optional<Folder>> getFolderByName(QString name);
    // The folder of that name (stored spelling wins) or a new one; none for a blank name.
    QCoro::Task<std::optional<Folder>> getOrCreateFolder(QString name);
    // Renames, or merges into an existing folder of that name; a blank name changes nothing.
    QCoro::Task<void> renameFolder(qint64 id, QString newName);
    // Number of rows deleted; the folder's prompts become unfiled.
    QCoro::Task<qint64> deleteFolder(qint64 id);
    // Folder id to number of prompts; unfiled prompts and empty folders have no entry.
    QCoro::Task<QHash<qint64, qint64>> getPromptCountsByFolder();

    // Batched writes for imports: one transaction, so one commit (one fsync) for many rows.
    // Items run in order exactly as the single operations would, each taking its own "now". If
    // one fails, the items before it are committed and its error is thrown.
    // getOrCreateFolder for each (non-blank) name; with each folder, whether it was created.
    QCoro::Task<QList<std::pair<Folder, bool>>> getOrCreateFolders(QStringList names);
    // A prompt with id 0 is created from its title, content and folderId like createPrompt;
    // any other replaces the row with its id like updatePrompt. Returns the rows as stored.
    QCoro::Task<QList<Prompt>> writePrompts(QList<Prompt> prompts);

    // Live lists, owned by this object and shared by every caller; call start() on them after
    // connecting to changed(). Prompt lists are by last use, newest first, equal instants by id;
    // after a write they read only the rows it touched. All prompts:
    LiveList<Prompt> *watchAllPrompts();
    // All folders by name:
    LiveList<Folder> *watchAllFolders();
    // Unfiled prompts by last use; emits after every change to the prompts table.
    LiveList<Prompt> *watchPromptsInFolder();

    // Starts the change watcher: every 2 s, "PRAGMA data_version" tells whether another
    // connection (e.g. the prompt server in another process) committed to the file; if so (and
    // always on the first successful tick) every live list runs again. Errors are swallowed.
    // Returns the timer, owned by this object; stopping it cancels the watcher.
    QTimer *watchOtherConnections();

    // Holds every operation called from now on (and the file's opening, done by the first) until
    // resumeOperations(); they then run in call order. Start-up holds the store until the first
    // frame is drawn, so reading the library does not compete with drawing it.
    void holdOperations();
    void resumeOperations();

    // Cancels the watcher, runs the operations already posted, closes the connection and stops
    // the worker. Later operations fail. Blocks until the worker has finished.
    void close();

private:
    template <typename T, typename F>
    QFuture<T> run(F fn);
    // run() for an operation that writes: refused once the file is known to be damaged.
    template <typename T, typename F>
    QFuture<T> write(F fn);
    LiveList<Prompt> *promptList(store::PromptListFilter filter);
    void markChanged(store::Tables tables);
    void checkOtherConnections();

    QString m_path;
    std::unique_ptr<store::Worker> m_worker;
    LiveList<Prompt> *m_allPrompts = nullptr;
    LiveList<Folder> *m_allFolders = nullptr;
    LiveList<Prompt> *m_unfiledPrompts = nullptr;
    QTimer *m_watchTimer = nullptr;
    std::optional<qint64> m_lastDataVersion;
    bool m_watchInFlight = false;
};

} // namespace corvane
