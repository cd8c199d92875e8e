/*
 * ServerLibrary opens the app's SQLite file lazily through db() and refuses to create it. It runs
 * store queries inside guarded, which turns store failures into LibraryError sentences. Search,
 * the unfiled count, folder names and the frecency list read a cached copy of every prompt (held
 * by the ranker) and every folder name. refresh reloads that cache only when the database's data
 * version has moved or m_loaded was cleared. The writers use and save check writability, write
 * through the store and then clear m_loaded, so the next read reloads. prompt and folders read the
 * store directly each time, bypassing the cache.
 */
#include "mcp/server_library.h"

#include "library/prompt_repository.h"
#include "library/prompt_validator.h"
#include "library/sqlite_statement.h"
#include "library/store_connection.h"
#include "library/store_error.h"
#include "library/store_queries.h"

#include <QDateTime>
#include <QFileInfo>

namespace corvane::mcp {

namespace {

// Used by search only when no stored folder has this name; it then selects the prompts that have
// no folder, so a real folder called Uncategorised always wins.
const QString kUnfiledName = QStringLiteral("Uncategorised");

LibraryError invalidInput(const QString &message)
{
    return LibraryError(LibraryError::Kind::invalidInput, message);
}

LibraryError notFound(const QString &message)
{
    return LibraryError(LibraryError::Kind::notFound, message);
}

} // namespace

ServerLibrary::ServerLibrary(QString path) : m_path(std::move(path)) {}

ServerLibrary::~ServerLibrary() = default;

sqlite3 *ServerLibrary::db()
{
    // Opening would create an empty library; the app makes it, with its own first-run steps.
    if (!QFileInfo(m_path).isFile()) {
        // Dropping the connection and the cache means a file removed while the server runs is
        // opened afresh once it is back, instead of being served from a connection or a list that
        // belonged to the old file.
        m_connection.reset();
        m_loaded = false;
        throw LibraryError(LibraryError::Kind::unavailable,
                           QStringLiteral("No prompt library at %1. Open Corvane once to create it.").arg(m_path));
    }
    // Built once and reused; the two reset branches in this method are the only places that make
    // the next call build a new one.
    if (!m_connection)
        m_connection = std::make_unique<store::Connection>(m_path);
    try {
        return m_connection->db();
    } catch (const StoreError &e) {
        // A file that could not be opened is opened afresh next time, so one that is repaired
        // or put back is served without a restart.
        m_connection.reset();
        m_loaded = false;
        throw LibraryError(LibraryError::Kind::unavailable,
                           QStringLiteral("The prompt library can't be opened: %1").arg(e.message()));
    }
}

// Runs fn against the store, turning the store's errors into a sentence for the caller. An
// error that shows the file damaged stops this connection's writes, as in the app.
template <typename F>
auto ServerLibrary::guarded(F fn) -> decltype(fn())
{
    // Only StoreError is translated: a LibraryError thrown inside fn, such as notFound from use or
    // save, and db()'s own unavailable error pass through unchanged.
    try {
        return fn();
    } catch (const StoreError &e) {
        if (m_connection)
            m_connection->noteFailure(std::current_exception());
        // Clearing m_loaded makes the next read reload from the store instead of trusting a cache
        // taken before the failure.
        m_loaded = false;
        throw LibraryError(LibraryError::Kind::unavailable,
                           QStringLiteral("The prompt library couldn't be used: %1").arg(e.message()));
    }
}

void ServerLibrary::refresh()
{
    guarded([this] {
        sqlite3 *d = db();
        // Changes when another connection (the app) has committed since our last read; our own
        // writes clear m_loaded instead.
        const qint64 version = store::dataVersion(d);
        // Example: the cache was loaded at version 5 and the app then commits, so the version
        // reads 6 and everything reloads; at 5 with m_loaded still true nothing is read.
        if (m_loaded && version == m_dataVersion)
            return;
        // The ranker holds the full list, ordered by last use; unfiledCount and allByFrecency read
        // this same list, so they see exactly what was last loaded.
        QList<Prompt> prompts = store::promptsByLastUse(d);
        QHash<qint64, QString> names;
        for (const Folder &folder : store::allFolders(d))
            names.insert(folder.id(), folder.name());
        m_ranker.setPrompts(prompts);
        // Replaced wholesale rather than merged, so a folder deleted by the app disappears and
        // folderName then answers none for it.
        m_folderNames = std::move(names);
        m_dataVersion = version;
        m_loaded = true;
    });
}

ServerLibrary::Search ServerLibrary::search(const QString &query, const std::optional<QString> &folder,
                                            qsizetype limit)
{
    refresh();
    std::optional<qint64> folderFilter;
    // A missing or blank folder means no filter, so every prompt is ranked.
    if (folder && !folder->trimmed().isEmpty()) {
        const QString name = folder->trimmed();
        // Looked up in the store rather than the cached names, so the name is matched by the
        // store's own rules.
        const std::optional<Folder> found = guarded([&] { return store::folderByName(db(), name); });
        if (found)
            folderFilter = found->id();
        else if (name.compare(kUnfiledName, Qt::CaseInsensitive) == 0)
            folderFilter = -1;
        else
            throw notFound(QStringLiteral("No folder named \"%1\".").arg(name));
    }
    // Example: 12 prompts match and limit is 5, so total is 12 and prompts holds the first 5 in
    // rank order; with limit 0 the list is empty but total is still 12.
    const RankedPrompts ranked = m_ranker.rank(query.trimmed(), folderFilter, QDateTime::currentMSecsSinceEpoch());
    Search result;
    result.total = ranked.size();
    const qsizetype count = std::min(limit, ranked.size());
    result.prompts.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.prompts.append(ranked.at(i));
    return result;
}

Prompt ServerLibrary::prompt(qint64 id)
{
    // Reads the store directly, so a prompt saved by the app a moment ago is found even if the
    // cache is stale.
    const std::optional<Prompt> found = guarded([&] { return store::promptById(db(), id); });
    if (!found)
        throw notFound(QStringLiteral("No prompt with id %1.").arg(id));
    return *found;
}

Prompt ServerLibrary::use(qint64 id)
{
    return guarded([&] {
        sqlite3 *d = db();
        // Existence is checked before writability, so an unknown id is reported as notFound even
        // when writes are refused.
        if (!store::promptById(d, id))
            throw notFound(QStringLiteral("No prompt with id %1.").arg(id));
        m_connection->checkWritable();
        store::incrementUsage(d, id, QDateTime::currentDateTime());
        // Our own commit may not move the data version that refresh compares, so the cache is
        // invalidated by hand.
        m_loaded = false;
        // Read again after the increment so the caller sees the updated use count.
        const std::optional<Prompt> used = store::promptById(d, id);
        if (!used)
            throw notFound(QStringLiteral("No prompt with id %1.").arg(id));
        return *used;
    });
}

Prompt ServerLibrary::save(const QString &content, const QString &title, const QString &folder)
{
    // The repository's checks, in its order: content, then title.
    const ValidationResult contentCheck = PromptValidator::validateContent(content);
    if (!contentCheck.isValid)
        throw invalidInput(*contentCheck.errorMessage);
    const ValidationResult titleCheck = PromptValidator::validateTitle(title);
    if (!titleCheck.isValid)
        throw invalidInput(*titleCheck.errorMessage);
    // Only an exactly empty title is replaced; a title of spaces is whatever validateTitle decided
    // about it.
    const QString storedTitle = title.isEmpty() ? PromptRepository::titleFromContent(content) : title;
    const QString folderName = folder.trimmed();
    // A blank folder leaves the prompt unfiled.
    if (!folderName.isEmpty()) {
        try {
            store::checkFolderName(folderName);
        } catch (const StoreError &e) {
            // Reported as the caller's bad input before guarded runs, so a rejected name is never
            // treated as store damage and never stops writes.
            throw invalidInput(e.message());
        }
    }
    return guarded([&] {
        sqlite3 *d = db();
        m_connection->checkWritable();
        const QDateTime now = QDateTime::currentDateTime();
        // One transaction: a prompt that fails to be written leaves no new empty folder behind.
        sqlite::Transaction transaction(d);
        std::optional<qint64> folderId;
        if (!folderName.isEmpty()) {
            // When getOrCreateFolder yields none, the prompt is created without a folder.
            if (const std::optional<Folder> stored = store::getOrCreateFolder(d, folderName, now))
                folderId = stored->id();
        }
        const qint64 id = store::createPrompt(d, storedTitle, content, folderId, now);
        transaction.commit();
        // Cleared only after the commit; if createPrompt throws, control never reaches here.
        m_loaded = false;
        const std::optional<Prompt> saved = store::promptById(d, id);
        if (!saved)
            throw notFound(QStringLiteral("No prompt with id %1.").arg(id));
        return *saved;
    });
}

QList<ServerLibrary::FolderCount> ServerLibrary::folders()
{
    return guarded([&] {
        sqlite3 *d = db();
        const QHash<qint64, qint64> counts = store::promptCountsByFolder(d);
        QList<FolderCount> result;
        for (const Folder &folder : store::allFolders(d))
            result.append({folder, counts.value(folder.id(), 0)});
        return result;
    });
}

qint64 ServerLibrary::unfiledCount()
{
    refresh();
    qint64 count = 0;
    // Counted from the cached list, so it matches the list the last search ranked.
    for (const Prompt &prompt : m_ranker.prompts()) {
        if (!prompt.folderId())
            ++count;
    }
    return count;
}

std::optional<QString> ServerLibrary::folderName(const std::optional<qint64> &folderId)
{
    if (!folderId)
        return std::nullopt;
    // A miss may be a folder created since the last load, so reload once; if it is still absent
    // after that, the folder is gone and none is returned.
    if (!m_loaded || !m_folderNames.contains(*folderId))
        refresh();
    const auto it = m_folderNames.constFind(*folderId);
    if (it == m_folderNames.cend())
        return std::nullopt;
    return *it;
}

QList<Prompt> ServerLibrary::allByFrecency()
{
    refresh();
    // Blank query and no folder filter give the ranker's frecency order over every prompt.
    return m_ranker.rank(QString(), std::nullopt, QDateTime::currentMSecsSinceEpoch()).toList();
}

} // namespace corvane::mcp
