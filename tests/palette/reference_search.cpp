#include "reference_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace corvane::reference {

namespace {

bool isWordBoundary(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.')
           || c == QLatin1Char('/');
}

// A space in the query stands for any word boundary of the text.
bool sameUnit(QChar textUnit, QChar queryUnit)
{
    return queryUnit == QLatin1Char(' ') ? isWordBoundary(textUnit) : textUnit == queryUnit;
}

// Where a content window may begin: the start, after a unit that is no letter or digit, or at a
// unit of a script written without spaces.
bool startsWord(const QString &t, int i)
{
    if (i == 0 || !t[i - 1].isLetterOrNumber())
        return true;
    const char16_t c = t[i].unicode();
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
           || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Greedy check that q can be placed in t[from, to) with its first unit at `from` when anchored.
bool fits(const QString &q, const QString &t, int from, int to, bool anchored)
{
    int j = 0;
    for (int i = from; i < to && j < q.size(); ++i) {
        if (anchored && j == 0 && i != from)
            return false;
        if (sameUnit(t[i], q[j]))
            ++j;
    }
    return j == q.size();
}

// The largest bonus sum over every placement of q in t[from, to) (first unit at `from` when
// anchored), or −1. best[j][i][r][w]: q[j] placed at i, leaving a run of r adjacent matches, w
// telling whether q[j]'s query word (the query split at its spaces) has so far matched in a row
// from a word start. Each match earns: 1, or (run + 1) × 0.5 + 1 right after the previous match
// (index 0 counting as right after the start; a query space always earns 1 and leaves no run);
// + 2 at index 0 or after a boundary; + (3 − i) × 0.5 at indexes below 3; and the last letter of
// a query word with w set earns + 1 for every letter of the word after the first.
double bestSum(const QString &q, const QString &t, int from, int to, bool anchored)
{
    if (q.isEmpty() || !fits(q, t, from, to, anchored))
        return -1.0;
    const int m = q.size();
    const int n = to - from;
    std::vector<std::vector<std::vector<std::array<double, 2>>>> best(
        m, std::vector<std::vector<std::array<double, 2>>>(n, std::vector<std::array<double, 2>>(m + 2, {-1.0, -1.0})));
    auto wordStart = [&](int i) { return i == 0 || isWordBoundary(t[i - 1]); };
    auto positional = [&](int i) {
        double bonus = 0.0;
        if (wordStart(i))
            bonus += 2.0;
        if (i < 3)
            bonus += (3 - i) * 0.5;
        return bonus;
    };
    const QChar space = QLatin1Char(' ');
    // Where q[j]'s query word begins, and the prefix bonus of a whole word in a row at its end.
    auto wordFrom = [&](int j) {
        while (j > 0 && q[j - 1] != space)
            --j;
        return j;
    };
    auto prefix = [&](int j, int w) {
        const bool wordEnd = j == m - 1 || q[j + 1] == space;
        return w && wordEnd ? (j - wordFrom(j)) * 1.0 : 0.0;
    };
    auto keep = [](double &slot, double value) { slot = std::max(slot, value); };
    for (int x = 0; x < n; ++x) {
        const int i = from + x;
        if (!sameUnit(t[i], q[0]) || (anchored && i != from))
            continue;
        const int w = q[0] != space && wordStart(i) ? 1 : 0;
        if (i == 0)
            best[0][x][1][w] = (0 + 1) * 0.5 + 1.0 + positional(i) + prefix(0, w);
        else
            best[0][x][0][w] = 1.0 + positional(i) + prefix(0, w);
    }
    for (int j = 1; j < m; ++j) {
        const bool firstOfWord = q[j - 1] == space;
        double before = -1.0; // best of q[j - 1] placed at least two units earlier, any run
        for (int x = 0; x < n; ++x) {
            const int i = from + x;
            if (x >= 2) {
                for (int r = 0; r <= m; ++r)
                    before = std::max({before, best[j - 1][x - 2][r][0], best[j - 1][x - 2][r][1]});
            }
            if (!sameUnit(t[i], q[j]))
                continue;
            if (q[j] == space) {
                // A query space earns no run bonus and ends the run, wherever the match before it.
                double any = before;
                if (x >= 1) {
                    for (int r = 0; r <= m; ++r)
                        any = std::max({any, best[j - 1][x - 1][r][0], best[j - 1][x - 1][r][1]});
                }
                if (any >= 0)
                    best[j][x][0][0] = any + 1.0 + positional(i);
                continue;
            }
            // Not right after the previous match: only a query word's first letter keeps w.
            const int apart = firstOfWord && wordStart(i) ? 1 : 0;
            if (before >= 0)
                keep(best[j][x][0][apart], before + 1.0 + positional(i) + prefix(j, apart));
            if (x >= 1) {
                for (int r = 0; r <= m; ++r) {
                    for (int w = 0; w < 2; ++w) {
                        const double previous = best[j - 1][x - 1][r][w];
                        const int now = firstOfWord ? (wordStart(i) ? 1 : 0) : w;
                        if (previous >= 0)
                            keep(best[j][x][r + 1][now], previous + (r + 1) * 0.5 + 1.0 + positional(i) + prefix(j, now));
                    }
                }
            }
        }
    }
    double result = -1.0;
    for (int x = 0; x < n; ++x)
        for (int r = 0; r <= m + 1; ++r)
            result = std::max({result, best[m - 1][x][r][0], best[m - 1][x][r][1]});
    return result;
}

} // namespace

bool matches(const QString &query, const QString &text)
{
    if (query.isEmpty())
        return true;
    const QString q = query.toLower();
    const QString t = text.toLower();
    return fits(q, t, 0, t.size(), false);
}

double score(const QString &query, const QString &text)
{
    if (query.isEmpty())
        return 1.0;
    const QString q = query.toLower();
    const QString t = text.toLower();
    const double sum = bestSum(q, t, 0, t.size(), false);
    if (sum < 0)
        return 0.0;
    const double Q = query.size();
    const double T = text.size();
    return sum / Q / ((T - Q) * 0.01 + 1.0);
}

double contentScore(const QString &query, const QString &content)
{
    if (query.isEmpty())
        return 1.0;
    const QString q = query.toLower();
    const QString t = content.toLower();
    // Windows from a word start, at most the query's length plus 8 units wide.
    const int width = q.size() + 8;
    double sum = -1.0;
    for (int s = 0; s < t.size(); ++s) {
        if (sameUnit(t[s], q[0]) && startsWord(t, s))
            sum = std::max(sum, bestSum(q, t, s, std::min<int>(t.size(), s + width), true));
    }
    if (sum < 0)
        return 0.0;
    return sum / double(query.size()) * 0.6;
}

double frecency(const Prompt &prompt, const QDateTime &now)
{
    const qint64 micros = (now.toMSecsSinceEpoch() - prompt.lastUsedAt().toMSecsSinceEpoch()) * 1000;
    const qint64 hours = std::max<qint64>(0, micros / 3600000000LL); // a use ahead of the clock counts as now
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
        const double title = score(q, prompt.title());
        const double content = contentScore(q, prompt.content());
        const bool listed = matches(q, prompt.title()) || content > 0;
        const double s = std::max(title, content);
        if (!listed || !(s > 0))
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
