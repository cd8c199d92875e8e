#pragma once

#include "library/prompt.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// A text lower-cased once for searching. Texts whose lower-cased units all fit in one byte
// (ASCII and Latin-1, most prompts) are kept one byte per unit, which halves their memory and
// lets the walk use memchr; others keep their UTF-16 units.
class LoweredText {
public:
    LoweredText() = default;
    explicit LoweredText(const QString &text);

    // Code units of the text before lower-casing (what damping counts).
    qsizetype originalSize() const { return m_originalSize; }
    bool isNarrow() const { return !m_wide; }
    qsizetype size() const { return m_wide ? m_units.size() / 2 : m_units.size(); }
    const unsigned char *narrowUnits() const { return reinterpret_cast<const unsigned char *>(m_units.constData()); }
    const char16_t *wideUnits() const { return reinterpret_cast<const char16_t *>(m_units.constData()); }
    qsizetype memoryBytes() const { return m_units.capacity(); }

private:
    QByteArray m_units;
    qsizetype m_originalSize = 0;
    bool m_wide = false;
};

// What ranking reads of one prompt, prepared when the prompt list changes so that a keystroke
// touches no QDateTime and lower-cases nothing but the query.
struct SearchEntry {
    LoweredText title;
    LoweredText content;
    qint64 lastUsedMs = 0;
    qint64 usageCount = 0;
    std::optional<qint64> folderId;
};

// The prompt list with its search entries, index for index. Rebuilding keeps the lower-cased
// copies of prompts whose title and content did not change, so the store's re-read after one
// use costs a comparison per prompt instead of lower-casing the library. UI thread only.
class SearchIndex {
public:
    void rebuild(const QList<Prompt> &prompts);

    const QList<Prompt> &prompts() const { return m_prompts; }
    const std::vector<SearchEntry> &entries() const { return m_entries; }
    // Bytes held by the lower-cased copies.
    qsizetype loweredBytes() const;

private:
    QList<Prompt> m_prompts;
    std::vector<SearchEntry> m_entries;
};

} // namespace corvane
