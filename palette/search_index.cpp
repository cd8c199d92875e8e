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

} // namespace

LoweredText::LoweredText(const QString &text) : m_originalSize(text.size())
{
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    if (maxUnit(units, size) < 0x80) {
        // ASCII lower-cases to ASCII, only A–Z changing, so the general case mapping is not
        // needed.
        m_units.resize(size);
        char *out = m_units.data();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = units[i];
            out[i] = char(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
        }
        return;
    }
    const QString lowered = text.toLower();
    const auto *loweredUnits = reinterpret_cast<const char16_t *>(lowered.constData());
    if (maxUnit(loweredUnits, lowered.size()) <= 0xFF) {
        m_units.resize(lowered.size());
        char *out = m_units.data();
        for (qsizetype i = 0; i < lowered.size(); ++i)
            out[i] = char(loweredUnits[i]);
        return;
    }
    m_wide = true;
    m_units = QByteArray(reinterpret_cast<const char *>(loweredUnits), lowered.size() * qsizetype(sizeof(char16_t)));
}

void SearchIndex::rebuild(const QList<Prompt> &prompts)
{
    QHash<qint64, qsizetype> previous;
    previous.reserve(m_prompts.size());
    for (qsizetype i = 0; i < m_prompts.size(); ++i)
        previous.insert(m_prompts[i].id(), i);

    std::vector<SearchEntry> entries(size_t(prompts.size()));
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        const Prompt &prompt = prompts[i];
        SearchEntry &entry = entries[size_t(i)];
        const auto old = previous.find(prompt.id());
        if (old != previous.end() && sameText(m_prompts[*old].title(), prompt.title())
            && sameText(m_prompts[*old].content(), prompt.content())) {
            SearchEntry &kept = m_entries[size_t(*old)];
            entry.title = std::move(kept.title);
            entry.content = std::move(kept.content);
            // Moved from: a second prompt with the same id must not take the emptied copy.
            previous.erase(old);
        } else {
            entry.title = LoweredText(prompt.title());
            entry.content = LoweredText(prompt.content());
        }
        entry.lastUsedMs = prompt.lastUsedAt().toMSecsSinceEpoch();
        entry.usageCount = prompt.usageCount();
        entry.folderId = prompt.folderId();
    }
    m_entries = std::move(entries);
    m_prompts = prompts;
}

qsizetype SearchIndex::loweredBytes() const
{
    qsizetype total = 0;
    for (const SearchEntry &entry : m_entries)
        total += entry.title.memoryBytes() + entry.content.memoryBytes();
    return total;
}

} // namespace corvane
