#pragma once

#include "core/result.h"
#include "library/app_database.h"
#include "library/file_dialogs.h"
#include "library/markdown.h"

#include <QDate>
#include <QString>

#include <qcoro/qcorotask.h>

namespace corvane {

// How an import treats a section whose title and content both equal a stored prompt's
// (case-sensitive, character for character).
enum class ImportMode {
    skipDuplicates,  // left alone, counted as skipped
    replaceExisting, // the stored prompt takes the section's title, content and folder
    importAsNew,     // not checked: always created
};

// "Skip duplicates", "Replace existing", "Import as new".
QString importModeLabel(ImportMode mode);
// The line shown under the label in the import dialog.
QString importModeDescription(ImportMode mode);

struct ImportResult {
    qint64 imported = 0;       // prompts created
    qint64 skipped = 0;
    qint64 replaced = 0;
    qint64 foldersCreated = 0; // folders that did not exist before the import
    // Sections of the file that yielded no prompt, by reason (markdown.h's MarkdownReading).
    qint64 withoutTitle = 0;
    qint64 withoutContent = 0;

    bool operator==(const ImportResult &) const = default;
    // "ImportResult(imported: 1, skipped: 0, replaced: 0, foldersCreated: 0, withoutTitle: 0,
    // withoutContent: 0)"
    QString toString() const;
    // What the import dialog's toast says, e.g. "3 prompts imported, 1 skipped, 1 folder
    // imported"; "No changes made" when the first four counters are zero. Sections that yielded
    // nothing follow, e.g. "2 sections not imported (1 without a title, 1 without content)".
    QString message() const;
};

// Writes the whole library to a Markdown file and reads such files back into the store (the
// format is described in library/markdown.h). UI thread only; the store and the dialogs are not
// owned and must outlive the service. Never throws: every error comes back as a Failure.
//
// Writes of an import go to the store in batches, each one transaction; a failure part-way
// leaves every folder and prompt before the failing one written (there is no undo).
class ImportExportService {
public:
    ImportExportService(AppDatabase &database, FileDialogs &fileDialogs)
        : m_database(database), m_fileDialogs(fileDialogs)
    {
    }

    // Asks for a path ("Export Prompts", proposing exportFileName(today)) and writes every prompt
    // there, replacing the file. Success holds the path.
    QCoro::Task<Result<QString>> exportToFile();
    // Asks for a file ("Import Prompts") and imports its prompts.
    QCoro::Task<Result<ImportResult>> importFromFile(ImportMode mode = ImportMode::skipDuplicates);

    // The same without the dialogs, for a path already chosen.
    QCoro::Task<Result<QString>> exportToPath(QString path);
    QCoro::Task<Result<ImportResult>> importFromPath(QString path, ImportMode mode);

    static QList<ParsedPrompt> parseMarkdown(QStringView text) { return corvane::parseMarkdown(text); }
    static std::optional<ParsedPrompt> parsePromptSection(QStringView section)
    {
        return corvane::parsePromptSection(section);
    }

    // "corvane-export-2026-03-01.md" for that local date.
    static QString exportFileName(QDate date);

    // Upper bounds of one store transaction during an import: prompts, and UTF-16 code units
    // of their texts. Big enough that commits cost little, small enough that the live lists
    // catch up between batches.
    static constexpr qsizetype kBatchPrompts = 2000;
    static constexpr qsizetype kBatchTextUnits = 8 * 1024 * 1024;

private:
    AppDatabase &m_database;
    FileDialogs &m_fileDialogs;
};

} // namespace corvane
