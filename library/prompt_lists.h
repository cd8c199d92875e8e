#pragma once

#include "library/live_list.h"
#include "library/prompt.h"

#include <optional>

namespace corvane::store {

class Connection;

// The store's live prompt lists (all prompts, and the unfiled ones), newest use first.
//
// A list is read whole once; after that each run asks the connection which rows were written
// since the list's previous run and reads just those, and the UI thread patches them into its
// list (patchByLastUse). The result equals a fresh read in every case: a commit by another
// connection ("PRAGMA data_version" moved), more changed rows than are worth reading one by one,
// or a gap in the connection's record of writes makes the run read the whole list again.

enum class PromptListFilter { All, Unfiled };

// Where a list's previous run left off. Owned by the list's query, touched only on the worker.
struct PromptListCursor {
    std::optional<quint64> promptWrites;
    qint64 dataVersion = 0;
};

// Beyond this many changed rows a run reads the whole list (an import, a large folder delete).
constexpr size_t kMaxPatchedRows = 512;

// Worker thread: one run of a list's query. whole: the caller has nothing to patch.
LiveRows<Prompt> readPromptList(Connection &connection, PromptListCursor &cursor, PromptListFilter filter,
                                bool whole);

// The list order: a used after b, or equal and the lower id first.
bool comesBefore(const Prompt &a, const Prompt &b);

// UI thread: the list after a partial run, from the current list (in list order).
QList<Prompt> patchByLastUse(const QList<Prompt> &current, const LiveRows<Prompt> &changes);

} // namespace corvane::store
