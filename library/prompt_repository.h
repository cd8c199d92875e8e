#pragma once

#include "core/result.h"
#include "library/app_database.h"

#include <qcoro/qcorotask.h>

namespace corvane {

// Validates prompts before they are written, supplies a title when none is given, and turns
// store errors into DatabaseException failures. Never throws. UI thread only; holds a reference
// to the store, which must outlive it.
class PromptRepository {
public:
    explicit PromptRepository(AppDatabase &database) : m_database(database) {}

    // Validates content, then title; an empty title is replaced by one made from the content.
    QCoro::Task<Result<qint64>> createPrompt(QString content, QString title,
                                             std::optional<qint64> folderId = std::nullopt);
    // Validates content, then title (an empty title is stored as it is); true when replaced.
    QCoro::Task<Result<bool>> updatePrompt(Prompt prompt);
    // Number of rows deleted.
    QCoro::Task<Result<qint64>> deletePrompt(qint64 id);
    QCoro::Task<VoidResult> incrementUsage(qint64 id);
    // The prompt with its whole content: the record itself when it holds it, otherwise the
    // prompt as the store has it now (edited meanwhile: the new text). A prompt deleted since
    // the record was read fails with the user message "This prompt no longer exists".
    QCoro::Task<Result<Prompt>> withContent(Prompt prompt);
    // All prompts, most recently used first (the store's live list).
    LiveList<Prompt> *watchAllPrompts() { return m_database.watchAllPrompts(); }

    // The title made for content without one: its first line, trimmed; "Untitled" when that
    // is empty; cut to 47 code units plus "..." when longer than 50.
    static QString titleFromContent(const QString &content);

private:
    QString generateTitle(const QString &content) const { return titleFromContent(content); }

    AppDatabase &m_database;
};

} // namespace corvane
