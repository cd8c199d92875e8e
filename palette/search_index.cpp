#include "palette/search_index.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

char16_t maxUnit(const char16_t *units, qsizetype size)
{
    char16_t highest = 0;
    for (qsizetype i = 0; i < size; ++i)
        highest = units[i] > highest ? units[i] : highest;
    return highest;
}

bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool sameText(const QByteArray &a, const QByteArray &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

LoweredRef appendNarrow(std::vector<char> &arena, const char16_t *units, qsizetype size, qsizetype originalSize,
                        bool asciiOnly, fuzzy::UnitMasks &masks)
{
    LoweredRef ref{arena.size(), qint32(size), qint32(originalSize)};
    arena.resize(arena.size() + size_t(size));
    char *out = arena.data() + ref.offset;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        // ASCII lower-cases to ASCII, only A–Z changing, so the general mapping is not needed.
        out[i] = char(asciiOnly && c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
    }
    std::memcpy(ref.lead, out, size_t(std::min<qsizetype>(size, fuzzy::kLeadingPositions)));
    masks = fuzzy::unitMasks(reinterpret_cast<const unsigned char *>(out), size);
    return ref;
}

bool isStandInByte(char16_t c)
{
    return c == fuzzy::kWideWordStandIn || c == fuzzy::kWideOtherStandIn;
}

// The lower-cased text in the arena (see LoweredRef), with the masks of its units.
LoweredRef appendLowered(std::vector<char> &arena, const QString &text, fuzzy::UnitMasks &masks)
{
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    if (maxUnit(units, text.size()) < 0x80)
        return appendNarrow(arena, units, text.size(), text.size(), true, masks);
    const QString lowered = text.toLower();
    const auto *loweredUnits = reinterpret_cast<const char16_t *>(lowered.constData());
    const qsizetype size = lowered.size();
    if (maxUnit(loweredUnits, size) <= 0xFF)
        return appendNarrow(arena, loweredUnits, size, text.size(), false, masks);
    while (arena.size() % 4)
        arena.push_back(0);
    LoweredRef ref{arena.size(), qint32(size), qint32(text.size())};
    ref.wide = true;
    for (qsizetype i = 0; i < size; ++i)
        ref.spelledOut += (loweredUnits[i] > 0xFF || isStandInByte(loweredUnits[i])) ? 1 : 0;
    arena.resize(arena.size() + size_t(ref.spelledOutOffset()) + size_t(ref.spelledOut) * sizeof(char16_t));
    auto *narrow = reinterpret_cast<unsigned char *>(arena.data() + ref.offset);
    char16_t *spelled = reinterpret_cast<char16_t *>(arena.data() + ref.offset + ref.spelledOutOffset());
    auto *blockCounts = reinterpret_cast<quint32 *>(arena.data() + ref.offset + ref.blockCountsOffset());
    quint32 spelledBefore = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = loweredUnits[i];
        if (i % LoweredRef::kRestoreBlock == 0)
            blockCounts[i / LoweredRef::kRestoreBlock] = spelledBefore;
        if (c > 0xFF || isStandInByte(c)) {
            *spelled++ = c;
            ++spelledBefore;
        }
        narrow[i] = c <= 0xFF ? (unsigned char)c : fuzzy::isWordUnit(c) ? fuzzy::kWideWordStandIn : fuzzy::kWideOtherStandIn;
    }
    std::memcpy(ref.lead, narrow, size_t(std::min<qsizetype>(size, fuzzy::kLeadingPositions)));
    masks = fuzzy::unitMasks(loweredUnits, size);
    return ref;
}

size_t bytesOf(const LoweredRef &ref)
{
    return ref.wide ? size_t(ref.spelledOutOffset()) + size_t(ref.spelledOut) * sizeof(char16_t) : size_t(ref.size);
}

const char16_t *restoreWide(const std::vector<char> &arena, const LoweredRef &ref, std::vector<char16_t> &scratch)
{
    if (scratch.size() < size_t(ref.size))
        scratch.resize(size_t(ref.size));
    char16_t *out = scratch.data();
    const auto *narrow = reinterpret_cast<const unsigned char *>(arena.data() + ref.offset);
    const auto *spelled = reinterpret_cast<const char16_t *>(arena.data() + ref.offset + ref.spelledOutOffset());
    const qsizetype size = ref.size;
    // Widening every byte is one vector loop; the few stand-in bytes are then found with memchr,
    // one cursor per stand-in byte (a wide query visits every wide text its earlier query
    // matched, so this runs per keystroke).
    for (qsizetype i = 0; i < size; ++i)
        out[i] = narrow[i];
    const unsigned char *end = narrow + size;
    auto next = [end](const unsigned char *from, unsigned char byte) {
        const void *found = from < end ? std::memchr(from, byte, size_t(end - from)) : nullptr;
        return found ? static_cast<const unsigned char *>(found) : end;
    };
    const unsigned char *word = next(narrow, fuzzy::kWideWordStandIn);
    const unsigned char *other = next(narrow, fuzzy::kWideOtherStandIn);
    while (word != end || other != end) {
        if (word < other) {
            out[word - narrow] = *spelled++;
            word = next(word + 1, fuzzy::kWideWordStandIn);
        } else {
            out[other - narrow] = *spelled++;
            other = next(other + 1, fuzzy::kWideOtherStandIn);
        }
    }
    return out;
}

void restoreRange(const std::vector<char> &arena, const LoweredRef &ref, qsizetype from, qsizetype to,
                  std::vector<char16_t> &scratch)
{
    const auto *narrow = reinterpret_cast<const unsigned char *>(arena.data() + ref.offset);
    const auto *blockCounts = reinterpret_cast<const quint32 *>(arena.data() + ref.offset + ref.blockCountsOffset());
    const qsizetype block = from / LoweredRef::kRestoreBlock;
    const auto *spelled = reinterpret_cast<const char16_t *>(arena.data() + ref.offset + ref.spelledOutOffset())
        + blockCounts[block];
    for (qsizetype i = block * LoweredRef::kRestoreBlock; i < from; ++i)
        spelled += isStandInByte(narrow[i]) ? 1 : 0;
    char16_t *out = scratch.data();
    for (qsizetype i = from; i < to; ++i)
        out[i] = isStandInByte(narrow[i]) ? *spelled++ : char16_t(narrow[i]);
}

LoweredRef appendCopy(std::vector<char> &arena, const std::vector<char> &from, const LoweredRef &old)
{
    while (old.wide && arena.size() % 4)
        arena.push_back(0);
    LoweredRef ref = old;
    ref.offset = arena.size();
    arena.insert(arena.end(), from.begin() + qsizetype(old.offset), from.begin() + qsizetype(old.offset + bytesOf(old)));
    return ref;
}

size_t wordStartBytesOf(const unsigned char *index, quint64 classes)
{
    const auto count = size_t(__builtin_popcountll(classes));
    return 2 * count + (size_t(index[2 * count - 2]) | (size_t(index[2 * count - 1]) << 8));
}

// The word-start index of a content just added, if it has one.
quint32 appendWordStarts(std::vector<unsigned char> &arena, const unsigned char *units, const LoweredRef &ref,
                         const fuzzy::UnitMasks &masks)
{
    const size_t at = arena.size();
    quint64 classes = 0;
    if (at >= SearchEntry::kNoWordStarts || !fuzzy::appendWordStartIndex(units, ref.size, arena, classes))
        return SearchEntry::kNoWordStarts;
    // The masks' word starts of these classes are the same (the stand-in of a wide unit that
    // continues a word is itself a word unit); the lookup relies on it.
    Q_ASSERT(classes == (masks.wordStarts & fuzzy::kOwnClasses));
    Q_UNUSED(masks);
    return quint32(at);
}

// Copies the texts still in use into a fresh arena, in list order.
void compact(std::vector<char> &arena, std::vector<SearchEntry> &entries, LoweredRef SearchEntry::*text,
             size_t liveBytes)
{
    std::vector<char> fresh;
    fresh.reserve(liveBytes + liveBytes / 8);
    for (SearchEntry &entry : entries)
        entry.*text = appendCopy(fresh, arena, entry.*text);
    arena = std::move(fresh);
}

} // namespace

const char16_t *SearchIndex::wideTitleUnits(const LoweredRef &ref, std::vector<char16_t> &scratch) const
{
    return restoreWide(m_titles, ref, scratch);
}

const char16_t *SearchIndex::wideContentUnits(const LoweredRef &ref, std::vector<char16_t> &scratch) const
{
    return restoreWide(m_contents, ref, scratch);
}

void SearchIndex::restoreContentRange(const LoweredRef &ref, qsizetype from, qsizetype to,
                                      std::vector<char16_t> &scratch) const
{
    restoreRange(m_contents, ref, from, to, scratch);
}

void SearchIndex::rebuild(const QList<Prompt> &prompts)
{
    QHash<qint64, qsizetype> previous;
    previous.reserve(m_prompts.size());
    // at(), never []: the list is shared with the store's value, and a non-const access would
    // copy every record.
    for (qsizetype i = 0; i < m_prompts.size(); ++i)
        previous.insert(m_prompts.at(i).id(), i);

    if (m_entries.empty()) {
        qsizetype titleUnits = 0, contentUnits = 0;
        for (const Prompt &prompt : prompts) {
            titleUnits += prompt.title().size();
            // UTF-8 bytes: never fewer than the UTF-16 units.
            contentUnits += prompt.contentUtf8().size();
        }
        m_titles.reserve(size_t(titleUnits));
        m_contents.reserve(size_t(contentUnits));
        // About a fifth of the text: a word start of five or six units costs a byte or two.
        if (size_t(contentUnits) >= m_wordStartsFrom)
            m_wordStarts.reserve(size_t(contentUnits / 4));
    }

    // Unchanged texts keep their place in the arenas; new and edited ones are added at the end.
    // A store re-read after one use so copies nothing and touches no fresh memory.
    std::vector<SearchEntry> entries(size_t(prompts.size()));
    // Entries whose content was lower-cased just now, and so has no word-start index yet.
    std::vector<bool> freshContent(size_t(prompts.size()), false);
    size_t liveTitles = 0, liveContents = 0, liveWordStarts = 0;
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        const Prompt &prompt = prompts[i];
        SearchEntry &entry = entries[size_t(i)];
        const auto old = previous.constFind(prompt.id());
        const SearchEntry *kept = old != previous.constEnd() ? &m_entries[size_t(*old)] : nullptr;
        const Prompt *before = kept ? &m_prompts.at(*old) : nullptr;
        if (before && sameText(before->title(), prompt.title())) {
            entry.title = kept->title;
            entry.titleHeld = kept->titleHeld;
        } else {
            fuzzy::UnitMasks masks;
            entry.title = appendLowered(m_titles, prompt.title(), masks);
            entry.titleHeld = masks.held;
        }
        // A record that gave its content up holds none (the index has it): it is the same only
        // as itself, never as a record read again, whatever that one holds (even nothing).
        if (before && before->holdsContent() == prompt.holdsContent()
            && sameText(before->contentUtf8(), prompt.contentUtf8())) {
            entry.content = kept->content;
            entry.contentMasks = kept->contentMasks;
            entry.wordStarts = kept->wordStarts;
        } else {
            entry.content = appendLowered(m_contents, prompt.content(), entry.contentMasks);
            freshContent[size_t(i)] = true;
        }
        liveTitles += bytesOf(entry.title);
        liveContents += bytesOf(entry.content);
        // A local date-time's instant costs a time-zone look-up (microseconds with glibc, which
        // checks /etc/localtime every time); comparing two date-times does not.
        entry.lastUsedMs = before && before->lastUsedAt() == prompt.lastUsedAt() ? kept->lastUsedMs
                                                                                  : prompt.lastUsedAt().toMSecsSinceEpoch();
        entry.usageCount = prompt.usageCount();
        entry.folderId = prompt.folderId();
    }
    // Word-start indexes for a library whose contents a scan would take long to read: the fresh
    // contents', and every content's when the library has just grown past the size.
    const bool withWordStarts = liveContents >= m_wordStartsFrom;
    if (withWordStarts) {
        for (size_t i = 0; i < entries.size(); ++i) {
            SearchEntry &entry = entries[i];
            if (freshContent[i] || !m_withWordStarts)
                entry.wordStarts = appendWordStarts(m_wordStarts, contentUnits(entry.content), entry.content,
                                                    entry.contentMasks);
            if (entry.wordStarts != SearchEntry::kNoWordStarts)
                liveWordStarts += wordStartBytesOf(m_wordStarts.data() + entry.wordStarts,
                                                   entry.contentMasks.wordStarts & fuzzy::kOwnClasses);
        }
    } else {
        for (SearchEntry &entry : entries)
            entry.wordStarts = SearchEntry::kNoWordStarts;
        std::vector<unsigned char>().swap(m_wordStarts);
    }
    m_withWordStarts = withWordStarts;
    // Texts of deleted and edited prompts are dropped once they fill half an arena; compacting
    // also restores list order, which keeps a full walk reading memory front to back.
    if (m_titles.size() > 2 * liveTitles + 4096)
        compact(m_titles, entries, &SearchEntry::title, liveTitles);
    if (m_contents.size() > 2 * liveContents + 4096)
        compact(m_contents, entries, &SearchEntry::content, liveContents);
    if (m_wordStarts.size() > 2 * liveWordStarts + 4096) {
        std::vector<unsigned char> fresh;
        fresh.reserve(liveWordStarts + liveWordStarts / 8);
        for (SearchEntry &entry : entries) {
            if (entry.wordStarts == SearchEntry::kNoWordStarts)
                continue;
            const unsigned char *index = m_wordStarts.data() + entry.wordStarts;
            const size_t bytes = wordStartBytesOf(index, entry.contentMasks.wordStarts & fuzzy::kOwnClasses);
            entry.wordStarts = quint32(fresh.size());
            fresh.insert(fresh.end(), index, index + bytes);
        }
        m_wordStarts = std::move(fresh);
    }
    m_entries = std::move(entries);
    m_prompts = prompts;
}

} // namespace corvane
