#pragma once

#include "library/app_database.h"
#include "library/store_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace corvane::testing {

// Writes a generated library of `count` prompts into a new file at dbPath: titles and contents
// from a small vocabulary (so queries match many prompts and scores tie), three folders and
// unfiled prompts, usage counts and last uses spread over weeks. Last uses sit half an hour off
// whole hours, so frecency (whole hours of age) stays the same for the next 30 minutes.
inline void seedLibrary(const QString &dbPath, int count)
{
    static const QStringList words = {
        QStringLiteral("write"),   QStringLiteral("review"), QStringLiteral("email"),  QStringLiteral("summary"),
        QStringLiteral("code"),    QStringLiteral("refactor"), QStringLiteral("bug"),  QStringLiteral("report"),
        QStringLiteral("meeting"), QStringLiteral("notes"),  QStringLiteral("translate"), QStringLiteral("plan"),
        QStringLiteral("résumé"),  QStringLiteral("naïve"),  QStringLiteral("test"),   QStringLiteral("draft"),
    };
    QDir().mkpath(QFileInfo(dbPath).absolutePath());
    AppDatabase database(dbPath);
    const auto folders = awaitTask(database.getOrCreateFolders(
        {QStringLiteral("Work"), QStringLiteral("Writing"), QStringLiteral("Code")}));
    QList<Prompt> prompts;
    for (int i = 0; i < count; ++i) {
        const QString title = words[(i * 7) % words.size()] + QLatin1Char(' ') + words[(i * 3 + 1) % words.size()]
            + QLatin1Char(' ') + QString::number(i % 17);
        QString content;
        for (int w = 0; w < 6 + i % 9; ++w)
            content += words[(i * 5 + w * 11) % words.size()] + QLatin1Char(w % 4 == 3 ? '\n' : ' ');
        std::optional<qint64> folderId;
        if (i % 4 != 3)
            folderId = folders[i % 3].first.id();
        prompts.append(Prompt(0, title, content, {}, {}, {}, 0, folderId));
    }
    awaitTask(database.writePrompts(prompts));
    database.close();
    execSql(dbPath, QStringLiteral("UPDATE prompts SET usage_count = (id * 7) % 13, "
                                   "last_used_at = CAST(strftime('%s','now') AS INTEGER) - ((id * 37) % 400) * 3600 - 1800"));
}

} // namespace corvane::testing
