#pragma once

#include "core/observable.h"
#include "library/app_database.h"
#include "library/prompt_repository.h"

#include <QHash>
#include <QObject>

#include <memory>
#include <optional>
#include <unordered_map>

namespace corvane {

class PromptFolderValue;

// The library's observable values, owned by the application-wide container. Each is created
// on first read and kept until this object is destroyed; readers connect to changed(). UI thread
// only. Destroying this object cancels the store's change watcher and closes the database.
class LibraryProviders : public QObject {
    Q_OBJECT
public:
    // databasePath empty: the store's default file in the per-user data directory.
    explicit LibraryProviders(QString databasePath = {}, QObject *parent = nullptr);
    ~LibraryProviders() override;

    // The one store, created with its change watcher running.
    AppDatabase &databaseProvider();
    PromptRepository &promptRepositoryProvider();
    // All prompts, most recently used first.
    AsyncValue<QList<Prompt>> &promptsProvider();
    // All folders by name.
    AsyncValue<QList<Folder>> &foldersProvider();
    // Folder id to number of prompts, recomputed whenever the prompts list emits; a folder
    // without prompts has no entry.
    AsyncValue<QHash<qint64, qint64>> &folderCountsProvider();
    // The folder the palette has opened, or none. The only settable library value.
    Cell<std::optional<qint64>> &activeFolderProvider();
    // The folder of that prompt, or none; follows changes to prompts and folders. One instance
    // per prompt id, kept for the rest of the run.
    AsyncValue<std::optional<Folder>> &promptFolderProvider(qint64 promptId);

private:
    void recountFolders();

    QString m_databasePath;
    // Declared in dependency order: members are destroyed bottom-up, so readers go before the
    // store they read, and the store goes last.
    std::unique_ptr<AppDatabase> m_database;
    std::unique_ptr<PromptRepository> m_repository;
    std::unique_ptr<AsyncValue<QHash<qint64, qint64>>> m_folderCounts;
    std::unique_ptr<Cell<std::optional<qint64>>> m_activeFolder;
    std::unordered_map<qint64, std::unique_ptr<PromptFolderValue>> m_promptFolders;
};

} // namespace corvane
