#pragma once

#include "library/folder.h"
#include "library/prompt.h"
#include "palette/prompt_ranker.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;

namespace corvane::store {
class Connection;
}

namespace corvane::mcp {

// A failure the tool's caller should read: the library is missing or unusable, a write was
// refused, a name was not found. what() is the sentence to show.
class LibraryError : public std::runtime_error {
public:
    enum class Kind { unavailable, invalidInput, notFound };
    LibraryError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The prompt library as the server sees it: the app's SQLite file, read and written through the
// store's own queries on a connection of this process (WAL lets both processes work at once),
// and ranked by the palette's own ranker. Writes go through the repository's checks. The file is
// never created here: a missing file is reported, so the server never makes a library of its
// own beside the app's. One thread.
class ServerLibrary {
public:
    explicit ServerLibrary(QString path);
    ~ServerLibrary();

    const QString &path() const { return m_path; }

    struct Search {
        QList<Prompt> prompts; // best first, at most the limit
        qsizetype total = 0;   // matches before the limit
    };
    // The palette's ranking of the trimmed query (blank: by frecency) among all prompts, or
    // those of one folder: its name (matched as the store matches names), or "Uncategorised"
    // for the unfiled ones when no folder has that name.
    Search search(const QString &query, const std::optional<QString> &folder, qsizetype limit);

    // The prompt, without counting a use. Throws notFound.
    Prompt prompt(qint64 id);
    // The prompt after counting one use of it (as choosing it in the palette does).
    Prompt use(qint64 id);
    // Validated like the app's new-prompt dialog: content first, then title; a blank title is
    // made from the content; a folder name is found or created. Returns the stored prompt.
    Prompt save(const QString &content, const QString &title, const QString &folder);

    struct FolderCount {
        Folder folder;
        qint64 prompts = 0;
    };
    QList<FolderCount> folders();
    qint64 unfiledCount();
    // The folder's name, none for unfiled or a folder that is gone.
    std::optional<QString> folderName(const std::optional<qint64> &folderId);

    // Every prompt in the palette's blank-query order (by frecency).
    QList<Prompt> allByFrecency();

private:
    sqlite3 *db();
    void refresh();
    template <typename F>
    auto guarded(F fn) -> decltype(fn());

    QString m_path;
    std::unique_ptr<store::Connection> m_connection;
    PromptRanker m_ranker;
    bool m_loaded = false;
    qint64 m_dataVersion = 0;
    QHash<qint64, QString> m_folderNames;
};

} // namespace corvane::mcp
