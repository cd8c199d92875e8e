#include "palette/search_index.h"

#include <QHash>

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
    arena.resize(arena.size() + bytes);
    std::memcpy(arena.data() + ref.offset, loweredUnits, bytes);
    return ref;
}

LoweredRef appendCopy(std::vector<char> &arena, const std::vector<char> &from, const LoweredRef &old)
{
    if (old.wide && arena.size() % 2)
        arena.push_back(0);
    LoweredRef ref = old;
    ref.offset = arena.size();
    const size_t bytes = size_t(old.size) * (old.wide ? sizeof(char16_t) : 1);
    arena.insert(arena.end(), from.begin() + qsizetype(old.offset), from.begin() + qsizetype(old.offset + bytes));
    return ref;
}

} // namespace

void SearchIndex::rebuild(const QList<Prompt> &prompts)
{
    QHash<qint64, qsizetype> previous;
    previous.reserve(m_prompts.size());
    for (qsizetype i = 0; i < m_prompts.size(); ++i)
        previous.insert(m_prompts[i].id(), i);

    std::vector<SearchEntry> entries(size_t(prompts.size()));
    std::vector<char> titles, contents;
    titles.reserve(m_titles.size() + 64);
    contents.reserve(m_contents.size() + 64);
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        const Prompt &prompt = prompts[i];
        SearchEntry &entry = entries[size_t(i)];
        const auto old = previous.constFind(prompt.id());
        const SearchEntry *kept = old != previous.constEnd() ? &m_entries[size_t(*old)] : nullptr;
        const Prompt *before = kept ? &m_prompts[*old] : nullptr;
        entry.title = before && sameText(before->title(), prompt.title())
            ? appendCopy(titles, m_titles, kept->title)
            : appendLowered(titles, prompt.title());
        entry.content = before && sameText(before->content(), prompt.content())
            ? appendCopy(contents, m_contents, kept->content)
            : appendLowered(contents, prompt.content());
        // A local date-time's instant costs a time-zone look-up (microseconds with glibc, which
        // checks /etc/localtime every time); comparing two date-times does not.
        entry.lastUsedMs = before && before->lastUsedAt() == prompt.lastUsedAt() ? kept->lastUsedMs
                                                                                  : prompt.lastUsedAt().toMSecsSinceEpoch();
        entry.usageCount = prompt.usageCount();
        entry.folderId = prompt.folderId();
    }
    titles.shrink_to_fit();
    contents.shrink_to_fit();
    m_entries = std::move(entries);
    m_titles = std::move(titles);
    m_contents = std::move(contents);
    m_prompts = prompts;
}

} // namespace corvane
