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
                        bool asciiOnly)
{
    LoweredRef ref{arena.size(), qint32(size), qint32(originalSize), false};
    arena.resize(arena.size() + size_t(size));
    char *out = arena.data() + ref.offset;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        // ASCII lower-cases to ASCII, only A–Z changing, so the general mapping is not needed.
        out[i] = char(asciiOnly && c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
    }
    std::memcpy(ref.lead, out, size_t(std::min<qsizetype>(size, fuzzy::kLeadingPositions)));
    return ref;
}

LoweredRef appendLowered(std::vector<char> &arena, const QString &text)
{
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    if (maxUnit(units, text.size()) < 0x80)
        return appendNarrow(arena, units, text.size(), text.size(), true);
    const QString lowered = text.toLower();
    const auto *loweredUnits = reinterpret_cast<const char16_t *>(lowered.constData());
    if (maxUnit(loweredUnits, lowered.size()) <= 0xFF)
        return appendNarrow(arena, loweredUnits, lowered.size(), text.size(), false);
    if (arena.size() % 2)
        arena.push_back(0);
    LoweredRef ref{arena.size(), qint32(lowered.size()), qint32(text.size()), true};
    const size_t bytes = size_t(lowered.size()) * sizeof(char16_t);
    arena.resize(arena.size() + bytes + size_t(lowered.size()));
    std::memcpy(arena.data() + ref.offset, loweredUnits, bytes);
    // The narrow stand-in right after the units (see LoweredRef).
    auto *narrow = reinterpret_cast<unsigned char *>(arena.data() + ref.offset + bytes);
    for (qsizetype i = 0; i < lowered.size(); ++i) {
        const char16_t c = loweredUnits[i];
        narrow[i] = c <= 0xFF ? (unsigned char)c : fuzzy::isWordUnit(c) ? fuzzy::kWideWordStandIn : fuzzy::kWideOtherStandIn;
    }
    std::memcpy(ref.lead, narrow, size_t(std::min<qsizetype>(lowered.size(), fuzzy::kLeadingPositions)));
    return ref;
}

fuzzy::UnitMasks masksOf(const std::vector<char> &arena, const LoweredRef &ref)
{
    const char *units = arena.data() + ref.offset;
    return ref.wide ? fuzzy::unitMasks(reinterpret_cast<const char16_t *>(units), ref.size)
                    : fuzzy::unitMasks(reinterpret_cast<const unsigned char *>(units), ref.size);
}

size_t bytesOf(const LoweredRef &ref)
{
    return size_t(ref.size) * (ref.wide ? sizeof(char16_t) + 1 : 1);
}

LoweredRef appendCopy(std::vector<char> &arena, const std::vector<char> &from, const LoweredRef &old)
{
    if (old.wide && arena.size() % 2)
        arena.push_back(0);
    LoweredRef ref = old;
    ref.offset = arena.size();
    arena.insert(arena.end(), from.begin() + qsizetype(old.offset), from.begin() + qsizetype(old.offset + bytesOf(old)));
    return ref;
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
    }

    // Unchanged texts keep their place in the arenas; new and edited ones are added at the end.
    // A store re-read after one use so copies nothing and touches no fresh memory.
    std::vector<SearchEntry> entries(size_t(prompts.size()));
    size_t liveTitles = 0, liveContents = 0;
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
            entry.title = appendLowered(m_titles, prompt.title());
            entry.titleHeld = masksOf(m_titles, entry.title).held;
        }
        if (before && sameText(before->contentUtf8(), prompt.contentUtf8())) {
            entry.content = kept->content;
            entry.contentMasks = kept->contentMasks;
        } else {
            entry.content = appendLowered(m_contents, prompt.content());
            entry.contentMasks = masksOf(m_contents, entry.content);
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
    // Texts of deleted and edited prompts are dropped once they fill half an arena; compacting
    // also restores list order, which keeps a full walk reading memory front to back.
    if (m_titles.size() > 2 * liveTitles + 4096)
        compact(m_titles, entries, &SearchEntry::title, liveTitles);
    if (m_contents.size() > 2 * liveContents + 4096)
        compact(m_contents, entries, &SearchEntry::content, liveContents);
    m_entries = std::move(entries);
    m_prompts = prompts;
}

} // namespace corvane
