#include "library/prompt_lists.h"

#include "library/store_connection.h"
#include "library/store_queries.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane::store {

LiveRows<Prompt> readPromptList(Connection &connection, PromptListCursor &cursor, PromptListFilter filter,
                                bool whole)
{
    sqlite3 *db = connection.db();
    const qint64 version = dataVersion(db);
    std::optional<std::vector<qint64>> changed;
    if (!whole && cursor.promptWrites && cursor.dataVersion == version) {
        changed = connection.promptsWrittenSince(*cursor.promptWrites);
        if (changed && changed->size() > kMaxPatchedRows)
            changed.reset();
    }

    LiveRows<Prompt> answer;
    if (changed) {
        answer.rows = promptsByIds(db, *changed, filter == PromptListFilter::Unfiled);
        answer.changedIds = std::move(changed);
    } else {
        answer.rows = filter == PromptListFilter::All ? promptsByLastUse(db) : unfiledPromptsByLastUse(db);
    }
    cursor.promptWrites = connection.promptWrites();
    cursor.dataVersion = version;
    return answer;
}

namespace {

// Whole seconds, as the SQL orders them. A local date-time's instant costs a time-zone look-up,
// so this is only asked of the few entries a binary search visits.
qint64 usedAt(const Prompt &prompt)
{
    return prompt.lastUsedAt().toSecsSinceEpoch();
}

bool comesBefore(const Prompt &a, qint64 aUsed, const Prompt &b, qint64 bUsed)
{
    return aUsed != bUsed ? aUsed > bUsed : a.id() < b.id();
}

} // namespace

bool comesBefore(const Prompt &a, const Prompt &b)
{
    return comesBefore(a, usedAt(a), b, usedAt(b));
}

QList<Prompt> patchByLastUse(const QList<Prompt> &current, const LiveRows<Prompt> &changes)
{
    const std::vector<qint64> &changedIds = *changes.changedIds;
    // Nothing written since the last run (the store's first change check, another connection's
    // commit to another table): the same list, shared, rather than a copy of every record, whose
    // freeing would leave the first read's list as free pages in the store worker's arena.
    if (changedIds.empty())
        return current;

    // Where each fresh row goes among the current entries. The stale entries of changed rows are
    // still in order among the others, so the search may pass over them.
    struct Insert {
        qsizetype before;
        qint64 used;
        const Prompt *prompt;
    };
    std::vector<Insert> inserts;
    inserts.reserve(size_t(changes.rows.size()));
    for (const Prompt &row : changes.rows) {
        const qint64 used = usedAt(row);
        const auto at = std::partition_point(current.cbegin(), current.cend(), [&](const Prompt &entry) {
            return comesBefore(entry, usedAt(entry), row, used);
        });
        inserts.push_back({qsizetype(at - current.cbegin()), used, &row});
    }
    std::sort(inserts.begin(), inserts.end(), [](const Insert &a, const Insert &b) {
        return a.before != b.before ? a.before < b.before : comesBefore(*a.prompt, a.used, *b.prompt, b.used);
    });

    // A copy of every other record (a few shared-data references each); the current list stays
    // as it is for whoever still holds it.
    QList<Prompt> patched;
    patched.reserve(current.size() + changes.rows.size());
    auto next = inserts.cbegin();
    for (qsizetype i = 0; i < current.size(); ++i) {
        for (; next != inserts.cend() && next->before == i; ++next)
            patched.append(*next->prompt);
        const Prompt &entry = current.at(i);
        if (!std::binary_search(changedIds.begin(), changedIds.end(), entry.id()))
            patched.append(entry);
    }
    for (; next != inserts.cend(); ++next)
        patched.append(*next->prompt);
    return patched;
}

} // namespace corvane::store
