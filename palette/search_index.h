#pragma once

#include "library/prompt.h"
#include "palette/fuzzy_align.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// Where one lower-cased text lives in its arena. Texts whose lower-cased units all fit in one
// byte (ASCII and Latin-1, most prompts) are kept one byte per unit, which halves their memory
// and lets the walk use memchr; others keep their UTF-16 units (at an even offset), followed
// by a narrow stand-in: one byte a unit, each unit above 0xFF replaced by a byte that says only
// whether it continues a word. A query of narrow units (nearly every one typed) cannot match
// such a unit, so it searches the stand-in with the narrow walk and gets the same placements.
struct LoweredRef {
    quint64 offset = 0;
    qint32 size = 0;         // lower-cased code units
    qint32 originalSize = 0; // code units before lower-casing (what damping counts)
    bool wide = false;
    // The first units of the narrow form (of the stand-in for a wide text): a one-letter query
    // scores a content from these and its masks without reading the content.
    unsigned char lead[fuzzy::kLeadingPositions] = {};

    // Where the narrow stand-in of a wide text begins, relative to offset.
    quint64 standInOffset() const { return quint64(size) * sizeof(char16_t); }
};

// What ranking reads of one prompt, prepared when the prompt list changes so that a keystroke
// touches no QDateTime and lower-cases nothing but the query.
struct SearchEntry {
    LoweredRef title;
    LoweredRef content;
    // Which units the texts hold, so that a full pass passes over most prompts a query with an
    // uncommon letter cannot match without reading their texts.
    quint64 titleHeld = 0;
    fuzzy::UnitMasks contentMasks;
    qint64 lastUsedMs = 0;
    qint64 usageCount = 0;
    std::optional<qint64> folderId;
};

// The prompt list with its search entries, index for index. All titles sit in one contiguous
// arena and all contents in another, mostly in list order, so a keystroke that walks every
// prompt reads memory front to back instead of chasing 200 000 separate allocations.
// Rebuilding keeps the lower-cased copies of prompts whose title and content did not change
// where they are, so the store's re-read after one use lower-cases and copies nothing. UI
// thread only.
class SearchIndex {
public:
    void rebuild(const QList<Prompt> &prompts);

    const QList<Prompt> &prompts() const { return m_prompts; }
    const std::vector<SearchEntry> &entries() const { return m_entries; }
    const char *titleUnits(const LoweredRef &ref) const { return m_titles.data() + ref.offset; }
    const char *contentUnits(const LoweredRef &ref) const { return m_contents.data() + ref.offset; }
    // Bytes held by the lower-cased copies.
    qsizetype loweredBytes() const { return qsizetype(m_titles.size() + m_contents.size()); }

private:
    QList<Prompt> m_prompts;
    std::vector<SearchEntry> m_entries;
    std::vector<char> m_titles;
    std::vector<char> m_contents;
};

} // namespace corvane
