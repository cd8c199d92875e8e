#pragma once

#include "library/prompt.h"
#include "palette/fuzzy_align.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// Where one lower-cased text lives in its arena. Every text is kept one byte per unit, which
// halves the memory of UTF-16 and lets the walk use memchr. Texts whose lower-cased units all
// fit in one byte (ASCII and Latin-1, most prompts) are that and nothing more. A wide text (a
// unit above 0xFF) keeps a narrow stand-in: each unit above 0xFF replaced by a byte that says
// only whether it continues a word (fuzzy::kWideWordStandIn, kWideOtherStandIn). A query of
// narrow units (nearly every one typed) cannot match such a unit, so it searches the stand-in
// with the narrow walk and gets the same placements. After the stand-in come the UTF-16 units
// that its stand-in bytes stand for, in order (the units above 0xFF, and any unit that equals a
// stand-in byte itself), from which SearchIndex restores the UTF-16 text (or only the windows
// it reads) for a query that holds a wide unit. A text with an emoji or a few CJK characters in
// Latin text so costs a byte a unit, not three.
struct LoweredRef {
    quint64 offset = 0;
    qint32 size = 0;         // lower-cased code units
    qint32 originalSize = 0; // code units before lower-casing (what damping counts)
    // How many units the stand-in bytes of a wide text stand for.
    qint32 spelledOut = 0;
    bool wide = false;
    // The first units of the narrow form (of the stand-in for a wide text): a one-letter query
    // scores a content from these and its masks without reading the content.
    unsigned char lead[fuzzy::kLeadingPositions] = {};

    // After the stand-in (at a multiple of four): for every block of kRestoreBlock units, how
    // many units the stand-in bytes before it stand for, so that a window can be restored
    // without reading the text before it; then the units themselves.
    static constexpr qsizetype kRestoreBlock = 64;
    quint64 blockCountsOffset() const { return (quint64(size) + 3) & ~quint64(3); }
    quint64 blocks() const { return (quint64(size) + kRestoreBlock - 1) / kRestoreBlock; }
    quint64 spelledOutOffset() const { return blockCountsOffset() + blocks() * sizeof(quint32); }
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
    // Where the content's word-start index (fuzzy::WordStartIndex) sits in its arena, or
    // kNoWordStarts.
    static constexpr quint32 kNoWordStarts = 0xFFFFFFFF;
    quint32 wordStarts = kNoWordStarts;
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
    // Below this many bytes of lower-cased contents in all (4 MB for 10,000 prompts of about 400
    // characters) a pass that scans every content for the query's first unit takes a few
    // milliseconds, and the word-start indexes, a quarter of the contents' size again, are not
    // kept.
    static constexpr size_t kWordStartsFromContentBytes = size_t(8) << 20;

    // wordStartsFrom: the size of all lower-cased contents from which their word-start indexes
    // are kept (0: always, as the tests have it to reach both ways of a first pass).
    explicit SearchIndex(size_t wordStartsFrom = kWordStartsFromContentBytes) : m_wordStartsFrom(wordStartsFrom) {}

    void rebuild(const QList<Prompt> &prompts);

    const QList<Prompt> &prompts() const { return m_prompts; }
    const std::vector<SearchEntry> &entries() const { return m_entries; }
    // The narrow units of a text (the stand-in of a wide one).
    const unsigned char *titleUnits(const LoweredRef &ref) const { return narrowAt(m_titles, ref); }
    const unsigned char *contentUnits(const LoweredRef &ref) const { return narrowAt(m_contents, ref); }
    // The lower-cased UTF-16 units of a wide text, restored into `scratch` (which they stay
    // valid with); ref.size of them.
    const char16_t *wideTitleUnits(const LoweredRef &ref, std::vector<char16_t> &scratch) const;
    const char16_t *wideContentUnits(const LoweredRef &ref, std::vector<char16_t> &scratch) const;
    // Only the units [from, to) of a wide content, into `scratch` sized for the whole text (its
    // other units are left as they were): a keystroke that visits a few known windows reads
    // those and not the whole content.
    void restoreContentRange(const LoweredRef &ref, qsizetype from, qsizetype to, std::vector<char16_t> &scratch) const;
    // The word starts of a content by their unit (empty when it has none).
    fuzzy::WordStartIndex wordStarts(const SearchEntry &entry) const
    {
        if (entry.wordStarts == SearchEntry::kNoWordStarts)
            return {};
        return {m_wordStarts.data() + entry.wordStarts, entry.contentMasks.wordStarts & fuzzy::kOwnClasses};
    }
    // Bytes held by the lower-cased copies and the word-start indexes.
    qsizetype loweredBytes() const { return qsizetype(m_titles.size() + m_contents.size() + m_wordStarts.size()); }
    qsizetype wordStartBytes() const { return qsizetype(m_wordStarts.size()); }

private:
    static const unsigned char *narrowAt(const std::vector<char> &arena, const LoweredRef &ref)
    {
        return reinterpret_cast<const unsigned char *>(arena.data() + ref.offset);
    }

    QList<Prompt> m_prompts;
    std::vector<SearchEntry> m_entries;
    std::vector<char> m_titles;
    std::vector<char> m_contents;
    std::vector<unsigned char> m_wordStarts;
    size_t m_wordStartsFrom = kWordStartsFromContentBytes;
    // Whether the entries have their word-start indexes (a large enough library).
    bool m_withWordStarts = false;
};

} // namespace corvane
