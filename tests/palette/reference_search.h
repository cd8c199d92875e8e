#pragma once

// The ranking written out plainly, step by step as the product defines it (docs/search.md): no copies kept, no
// narrowing, no shortcuts. Tests compare the fast ranking with it; the search benchmark prints
// its figures beside the fast one's.

#include "library/folder.h"
#include "library/prompt.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvane::reference {

// A title (or folder name): the best placement of the query anywhere, damped by length.
bool matches(const QString &query, const QString &text);
double score(const QString &query, const QString &text);
// A content: the best window from a word start, not damped by the content's length.
double contentScore(const QString &query, const QString &content);
double frecency(const Prompt &prompt, const QDateTime &now);

struct RankedPrompt {
    Prompt prompt;
    double score;
};

// rawQuery is the search field's text (trimmed here). For a blank query the score is the
// frecency.
QList<RankedPrompt> filteredPrompts(const QList<Prompt> &prompts, const QString &rawQuery,
                                    std::optional<qint64> activeFolder, const QDateTime &now);

struct RankedFolder {
    Folder folder;
    double score;
};

QList<RankedFolder> folderResults(const QList<Folder> &folders, const QString &rawQuery);

} // namespace corvane::reference
