/*
 * Implements the Markdown export and import of the prompt library. Export reads every prompt and
 * folder from the store, pairs each prompt with its folder's name, and writes the file on Qt's
 * global thread pool through a save file. Import reads and parses the file on the pool, then looks
 * up or creates every named folder before any prompt is written. It then walks the sections in
 * file order, choosing for each one to create it, skip it or move a stored duplicate to the
 * section's folder, and ImportWriter sends those writes to the store in batches. Both paths catch
 * any exception and return it as a Failure.
 */
#include "library/import_export_service.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace corvane {

namespace {

const QString kExtension = QStringLiteral("md");

// File work that must not stall the window: runs on Qt's global pool; the future carries the
// value or the exception.
template <typename T, typename F>
QFuture<T> inBackground(F fn)
{
    // Shared with the pool task, so the promise lives until the task ends even if the caller drops
    // the future.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    // Started before the task is queued, so the returned future already counts as running.
    promise->start();
    QThreadPool::globalInstance()->start([promise, fn = std::move(fn)]() mutable {
        try {
            // If fn throws, no result is added and the exception is stored instead; awaiting the
            // future rethrows it into the caller's catch.
            promise->addResult(fn());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Reached on both paths, so an awaiting coroutine always resumes.
        promise->finish();
    });
    return future;
}

// Every file failure becomes a runtime_error carrying the path and Qt's error text; the service's
// catch clauses turn it into a Failure.
[[noreturn]] void fileError(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

MarkdownReading readMarkdownFile(const QString &path)
{
    QFile file(path);
    // A folder is reported by name before any open is tried.
    if (QFileInfo(path).isDir())
        fileError(QStringLiteral("%1 is a folder").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        fileError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // Checked after readAll so a read that stopped part-way is reported, not parsed as a shorter
    // file.
    if (file.error() != QFileDevice::NoError)
        fileError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // Bytes that are not valid UTF-8 are rejected whole instead of being decoded with replacement
    // characters.
    const std::optional<QString> text = decodeMarkdownFile(bytes);
    if (!text)
        fileError(QStringLiteral("%1 is not UTF-8 text").arg(path));
    return readMarkdown(*text);
}

QString writeMarkdownFile(const QString &path, const QList<ParsedPrompt> &prompts)
{
    // A save file: an export that fails part-way leaves the file that was there untouched.
    QSaveFile file(path);
    // Runs on a pool thread; the path returned becomes the export's success value.
    if (!file.open(QIODevice::WriteOnly))
        fileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // writeMarkdown is false after any short write; the || skips commit then, and the uncommitted
    // save file is discarded.
    if (!writeMarkdown(prompts, file) || !file.commit())
        fileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return path;
}

// Exact, case-sensitive title and content; the folder is not part of the key, so a stored prompt
// in another folder still matches.
struct DuplicateKey {
    QString title;
    QString content;
    bool operator==(const DuplicateKey &) const = default;
};

size_t qHash(const DuplicateKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.title, key.content);
}

// The stored prompt that sections with its title and content duplicate: the first in storage
// order. While its write is still in the unsent batch, `pending` is its place there.
struct Duplicate {
    // Empty while pending is set; holds the stored row, with its id, once that row is in the
    // store.
    Prompt prompt;
    qsizetype pending = -1;
};

Prompt withFolder(const Prompt &p, std::optional<qint64> folderId)
{
    // Keeps the prompt's id, times and usage count; only the folder changes.
    return p.withRecord(p.id(), p.createdAt(), p.updatedAt(), p.lastUsedAt(), p.usageCount(), folderId);
}

// The import's writes, sent to the store in batches. Keeps the duplicate index in step with
// what the store holds plus what is about to be written, so each section sees every prompt
// stored before it, as if the store were read afresh for it.
class ImportWriter {
public:
    // checksDuplicates is false for importAsNew; the index and the batch keys then stay empty and
    // every section is a plain create.
    ImportWriter(AppDatabase &database, bool checksDuplicates)
        : m_database(database), m_checksDuplicates(checksDuplicates)
    {
    }

    QCoro::Task<void> loadStored()
    {
        const QList<Prompt> stored = co_await m_database.getAllPrompts();
        m_index.reserve(stored.size());
        for (const Prompt &prompt : stored) {
            const DuplicateKey key{prompt.title(), prompt.content()};
            // Only the first stored prompt with a given title and content is indexed; later copies
            // are never matched, replaced or counted.
            if (!m_index.contains(key))
                m_index.insert(key, Duplicate{prompt});
        }
    }

    Duplicate *duplicateOf(const ParsedPrompt &section)
    {
        const auto found = m_index.find(DuplicateKey{section.title, section.content});
        // The pointer points into the hash and is valid only until the next insert; importFromPath
        // uses it at once, and replace never inserts.
        return found == m_index.end() ? nullptr : &found.value();
    }

    void create(const ParsedPrompt &section, std::optional<qint64> folderId)
    {
        // A new prompt with id 0 and no times; the stored copy with its id comes back from
        // writePrompts at flush.
        const qsizetype at = append(Prompt(0, section.title, section.content, {}, {}, {}, 0, folderId),
                                    section);
        if (m_checksDuplicates)
            m_index.insert(DuplicateKey{section.title, section.content}, Duplicate{Prompt(), at});
    }

    // The section's title and content equal the duplicate's, so only the folder changes; a
    // write already waiting in the batch just takes the new folder.
    void replace(Duplicate &duplicate, const ParsedPrompt &section, std::optional<qint64> folderId)
    {
        // The duplicate is already a write in the unsent batch, whether created or replaced
        // earlier in this file. Editing it in place keeps one write per prompt: with identical
        // sections 3 and 7 in replace mode, section 7's folder wins.
        if (duplicate.pending >= 0) {
            m_batch[duplicate.pending] = withFolder(m_batch[duplicate.pending], folderId);
            return;
        }
        // The first replace of a stored prompt queues a re-foldered copy and records its slot, so
        // later duplicates in the same batch edit that slot.
        duplicate.pending = append(withFolder(duplicate.prompt, folderId), section);
    }

    bool isFull() const
    {
        // Checked after each section, so a batch overruns a bound by at most one section; with
        // 1999 writes queued, the 2000th triggers a flush.
        return m_batch.size() >= ImportExportService::kBatchPrompts
            || m_batchUnits >= ImportExportService::kBatchTextUnits;
    }

    QCoro::Task<void> flush()
    {
        if (m_batch.isEmpty())
            co_return;
        // The batch, its keys and the unit count are taken out before the await, leaving the
        // writer empty for the next batch.
        const QList<Prompt> batch = std::exchange(m_batch, {});
        const QList<DuplicateKey> keys = std::exchange(m_batchKeys, {});
        m_batchUnits = 0;
        // The loop below relies on the store answering with one stored prompt per write, in batch
        // order.
        const QList<Prompt> stored = co_await m_database.writePrompts(batch);
        if (!m_checksDuplicates)
            co_return;
        for (qsizetype i = 0; i < stored.size(); ++i) {
            Duplicate &duplicate = m_index[keys[i]];
            // The entry that owned slot i takes the stored row and loses its slot, so a duplicate
            // in a later batch updates that row instead of a batch already sent.
            if (duplicate.pending == i)
                duplicate = Duplicate{stored[i]};
        }
    }

private:
    qsizetype append(Prompt prompt, const ParsedPrompt &section)
    {
        // Only title and content count toward kBatchTextUnits: a 10-unit title with 90 units of
        // content adds 100; folder names are not counted.
        m_batchUnits += section.title.size() + section.content.size();
        m_batch.append(std::move(prompt));
        if (m_checksDuplicates)
            m_batchKeys.append(DuplicateKey{section.title, section.content});
        return m_batch.size() - 1;
    }

    AppDatabase &m_database;
    const bool m_checksDuplicates;
    // Key to the first stored prompt or the pending write with that title and content.
    QHash<DuplicateKey, Duplicate> m_index;
    QList<Prompt> m_batch;
    // Parallel to m_batch, entry for entry, but filled only when duplicates are checked.
    QList<DuplicateKey> m_batchKeys;
    qsizetype m_batchUnits = 0;
};

// The store tells folder names apart without regard to ASCII letter case only ("Work" and
// "WORK" are one folder, "Écrits" and "écrits" two), so the import's map of names folds the
// same way; a full Unicode fold would file prompts of two stored folders into one.
QString folderKey(const QString &name)
{
    // Example: "WORK" gives "work", while "Écrits" keeps its É, so it stays apart from "écrits".
    QString key = name;
    for (QChar &c : key) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return key;
}

// Folder ids by folded name; creates the missing folders in batches, in file order.
QCoro::Task<QHash<QString, qint64>> resolveFolders(AppDatabase &database,
                                                    const QList<ParsedPrompt> &sections,
                                                    ImportResult &result)
{
    QHash<QString, qint64> ids;
    QStringList names;
    QSet<QString> seen;
    for (const ParsedPrompt &section : sections) {
        // Trimmed the same way as in folderIdOf; a missing or blank name means no folder.
        const QString name = section.folderName.value_or(QString()).trimmed();
        if (name.isEmpty())
            continue;
        const QString key = folderKey(name);
        // The first spelling in the file is the one sent to the store: "Work" followed by "WORK"
        // sends only "Work".
        if (seen.contains(key))
            continue;
        seen.insert(key);
        names.append(name);
    }
    // Names go to the store in chunks of kBatchPrompts. For example, 4500 names take three calls
    // of 2000, 2000 and 500.
    for (qsizetype start = 0; start < names.size(); start += ImportExportService::kBatchPrompts) {
        const QStringList chunk = names.mid(start, ImportExportService::kBatchPrompts);
        const QList<std::pair<Folder, bool>> folders = co_await database.getOrCreateFolders(chunk);
        for (qsizetype i = 0; i < folders.size(); ++i) {
            // Keyed by the folded name from the file, not the stored spelling, and matched to the
            // answer by position. The second member of the pair is true when the store created the
            // folder.
            ids.insert(folderKey(chunk[i]), folders[i].first.id());
            if (folders[i].second)
                ++result.foldersCreated;
        }
    }
    co_return ids;
}

std::optional<qint64> folderIdOf(const ParsedPrompt &section, const QHash<QString, qint64> &ids)
{
    const QString name = section.folderName.value_or(QString()).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    const auto found = ids.constFind(folderKey(name));
    return found == ids.constEnd() ? std::nullopt : std::optional<qint64>(*found);
}

QString counted(qint64 count, const char *noun, const char *tail)
{
    // Pluralises the noun by count: 1 gives "1 prompt imported", 3 gives "3 prompts imported".
    return QStringLiteral("%1 %2%3 %4")
        .arg(count)
        .arg(QLatin1String(noun), count == 1 ? QString() : QStringLiteral("s"), QLatin1String(tail));
}

} // namespace

QString importModeLabel(ImportMode mode)
{
    switch (mode) {
    case ImportMode::skipDuplicates:
        return QStringLiteral("Skip duplicates");
    case ImportMode::replaceExisting:
        return QStringLiteral("Replace existing");
    case ImportMode::importAsNew:
        return QStringLiteral("Import as new");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

QString importModeDescription(ImportMode mode)
{
    switch (mode) {
    case ImportMode::skipDuplicates:
        return QStringLiteral("Skip prompts that already exist");
    case ImportMode::replaceExisting:
        return QStringLiteral("Update existing prompts with imported data");
    case ImportMode::importAsNew:
        return QStringLiteral("Create new prompts even if duplicates exist");
    }
    return {};
}

QString ImportResult::toString() const
{
    return QStringLiteral("ImportResult(imported: %1, skipped: %2, replaced: %3, foldersCreated: %4, "
                          "withoutTitle: %5, withoutContent: %6)")
        .arg(imported)
        .arg(skipped)
        .arg(replaced)
        .arg(foldersCreated)
        .arg(withoutTitle)
        .arg(withoutContent);
}

QString ImportResult::message() const
{
    QStringList parts;
    if (imported)
        parts.append(counted(imported, "prompt", "imported"));
    if (replaced)
        parts.append(QStringLiteral("%1 replaced").arg(replaced));
    if (skipped)
        parts.append(QStringLiteral("%1 skipped").arg(skipped));
    if (foldersCreated)
        parts.append(counted(foldersCreated, "folder", "imported"));
    // The reasons still follow this placeholder: with only withoutTitle at 2, the text is "No
    // changes made, 2 sections not imported (2 without a title)".
    if (parts.isEmpty())
        parts.append(QStringLiteral("No changes made"));
    // Sections that yielded no prompt are said, never dropped in silence.
    if (withoutTitle || withoutContent) {
        QStringList reasons;
        if (withoutTitle)
            reasons.append(QStringLiteral("%1 without a title").arg(withoutTitle));
        if (withoutContent)
            reasons.append(QStringLiteral("%1 without content").arg(withoutContent));
        parts.append(counted(withoutTitle + withoutContent, "section", "not imported") + QStringLiteral(" (")
                     + reasons.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    return parts.join(QStringLiteral(", "));
}

QString ImportExportService::exportFileName(QDate date)
{
    // Qt::ISODate formats the date as yyyy-MM-dd.
    return QStringLiteral("corvane-export-") + date.toString(Qt::ISODate) + QStringLiteral(".md");
}

QCoro::Task<Result<QString>> ImportExportService::exportToFile()
{
    const QString path = co_await m_fileDialogs.chooseSaveFile(
        QStringLiteral("Export Prompts"), exportFileName(QDate::currentDate()), kExtension);
    // An empty path means the dialog was cancelled, reported as a ValidationException rather than
    // as a write error.
    if (path.isEmpty())
        co_return Result<QString>::failure(ValidationException(QStringLiteral("Export cancelled")));
    co_return co_await exportToPath(path);
}

QCoro::Task<Result<QString>> ImportExportService::exportToPath(QString path)
{
    try {
        const QList<Prompt> prompts = co_await m_database.getAllPrompts();
        const QList<Folder> folders = co_await m_database.getAllFolders();
        QHash<qint64, QString> folderNames;
        for (const Folder &folder : folders)
            folderNames.insert(folder.id(), folder.name());
        QList<ParsedPrompt> entries;
        entries.reserve(prompts.size());
        for (const Prompt &prompt : prompts) {
            std::optional<QString> folderName;
            // A folder id with no folder in the list, or a folder with an empty name, leaves the
            // entry without a Folder line.
            if (prompt.folderId()) {
                const QString name = folderNames.value(*prompt.folderId());
                if (!name.isEmpty())
                    folderName = name;
            }
            entries.append(ParsedPrompt{prompt.title(), prompt.content(), std::move(folderName)});
        }
        // The entries are moved into the task and the path is copied, so the task owns everything
        // it needs while the UI thread waits.
        const QString written = co_await inBackground<QString>(
            [path, entries = std::move(entries)] { return writeMarkdownFile(path, entries); });
        co_return Result<QString>::success(written);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        co_return Result<QString>::failure(DatabaseException(
            QStringLiteral("Failed to export: ") + describeError(error),
            QStringLiteral("Failed to export prompts"), error));
    }
}

QCoro::Task<Result<ImportResult>> ImportExportService::importFromFile(ImportMode mode)
{
    const QString path = co_await m_fileDialogs.chooseOpenFile(QStringLiteral("Import Prompts"), kExtension);
    if (path.isEmpty())
        co_return Result<ImportResult>::failure(ValidationException(QStringLiteral("Import cancelled")));
    co_return co_await importFromPath(path, mode);
}

QCoro::Task<Result<ImportResult>> ImportExportService::importFromPath(QString path, ImportMode mode)
{
    try {
        const MarkdownReading reading =
            co_await inBackground<MarkdownReading>([path] { return readMarkdownFile(path); });
        const QList<ParsedPrompt> &sections = reading.prompts;
        // A file whose sections all lack a title or content also ends here, and its withoutTitle
        // and withoutContent counts are not returned; no folder is created.
        if (sections.isEmpty())
            co_return Result<ImportResult>::failure(ValidationException(
                QStringLiteral("No prompts found"), QStringLiteral("No prompts found in the file"),
                std::nullopt));

        ImportResult result;
        result.withoutTitle = reading.withoutTitle;
        result.withoutContent = reading.withoutContent;
        // Runs over every section before any prompt is written, so in skip mode the folders named
        // by skipped sections are still created.
        const QHash<QString, qint64> folderIds = co_await resolveFolders(m_database, sections, result);

        ImportWriter writer(m_database, mode != ImportMode::importAsNew);
        // Without duplicate checks the stored prompts are never read.
        if (mode != ImportMode::importAsNew)
            co_await writer.loadStored();
        for (const ParsedPrompt &section : sections) {
            const std::optional<qint64> folderId = folderIdOf(section, folderIds);
            Duplicate *duplicate = mode == ImportMode::importAsNew ? nullptr : writer.duplicateOf(section);
            if (!duplicate) {
                writer.create(section, folderId);
                ++result.imported;
            } else if (mode == ImportMode::skipDuplicates) {
                ++result.skipped;
            } else {
                writer.replace(*duplicate, section, folderId);
                ++result.replaced;
            }
            // Each flush suspends the loop until the store has written the batch, so at most one
            // batch is held in memory.
            if (writer.isFull())
                co_await writer.flush();
        }
        // Sends the last partial batch; flush returns at once when nothing is queued.
        co_await writer.flush();
        co_return Result<ImportResult>::success(result);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        co_return Result<ImportResult>::failure(DatabaseException(
            QStringLiteral("Failed to import: ") + describeError(error),
            QStringLiteral("Failed to import prompts"), error));
    }
}

} // namespace corvane
