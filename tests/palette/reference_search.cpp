#include "reference_search.h"

#include <algorithm>
#include <cmath>

namespace corvane::reference {

namespace {

bool isWordBoundary(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.')
           || c == QLatin1Char('/');
}

} // namespace

bool matches(const QString &query, const QString &text)
{
    if (query.isEmpty())
        return true;
    const QString q = query.toLower();
    const QString t = text.toLower();
    int j = 0;
    for (int i = 0; i < t.size(); ++i) {
        if (j < q.size() && t[i] == q[j])
            ++j;
    }
    return j == q.size();
}

double score(const QString &query, const QString &text)
{
    if (query.isEmpty())
        return 1.0;
    if (!matches(query, text))
        return 0.0;
    const QString q = query.toLower();
    const QString t = text.toLower();
    double sum = 0.0;
    int run = 0;
    int prev = -1;
    int j = 0;
    for (int i = 0; i < t.size() && j < q.size(); ++i) {
        if (t[i] != q[j])
            continue;
        double bonus = i == prev + 1 ? (run + 1) * 0.5 + 1.0 : 1.0;
        if (i == 0 || isWordBoundary(t[i - 1]))
            bonus += 2.0;
        run = i == prev + 1 ? run + 1 : 0;
        prev = i;
        j = j + 1;
        if (i < 3)
            bonus += (3 - i) * 0.5;
        sum += bonus;
    }
    const double Q = query.size();
    const double T = text.size();
    return sum / Q / ((T - Q) * 0.01 + 1.0);
}

double frecency(const Prompt &prompt, const QDateTime &now)
{
    const qint64 micros = (now.toMSecsSinceEpoch() - prompt.lastUsedAt().toMSecsSinceEpoch()) * 1000;
    const qint64 hours = micros / 3600000000LL;
    const double decay = std::pow(0.5, hours / 24.0);
    return (prompt.usageCount() + 1) * decay;
}

QList<RankedPrompt> filteredPrompts(const QList<Prompt> &prompts, const QString &rawQuery,
                                    std::optional<qint64> activeFolder, const QDateTime &now)
{
    QList<Prompt> inFolder;
    for (const Prompt &prompt : prompts) {
        if (!activeFolder)
            inFolder.append(prompt);
        else if (*activeFolder == -1 && !prompt.folderId())
            inFolder.append(prompt);
        else if (*activeFolder != -1 && prompt.folderId() == activeFolder)
            inFolder.append(prompt);
    }
    const QString q = rawQuery.trimmed();
    QList<RankedPrompt> ranked;
    for (const Prompt &prompt : inFolder) {
        if (q.isEmpty()) {
            ranked.append({prompt, frecency(prompt, now)});
            continue;
        }
        const double s = std::max(score(q, prompt.title()), score(q, prompt.content()));
        if (!(s > 0))
            continue;
        ranked.append({prompt, s * 10.0 + frecency(prompt, now)});
    }
    std::sort(ranked.begin(), ranked.end(),
              [](const RankedPrompt &a, const RankedPrompt &b) { return a.score > b.score; });
    return ranked;
}

QList<RankedFolder> folderResults(const QList<Folder> &folders, const QString &rawQuery)
{
    const QString q = rawQuery.trimmed();
    QList<RankedFolder> ranked;
    if (q.isEmpty())
        return ranked;
    for (const Folder &folder : folders) {
        const double s = score(q, folder.name());
        if (s > 0)
            ranked.append({folder, s});
    }
    std::sort(ranked.begin(), ranked.end(),
              [](const RankedFolder &a, const RankedFolder &b) { return a.score > b.score; });
    return ranked;
}

} // namespace corvane::reference
