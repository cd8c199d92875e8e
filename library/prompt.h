#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace corvane {

class PromptBatch;

// A stored prompt. Immutable value, copied freely between threads and subsystems; the only way
// to "change" one is copyWith(), which yields a new value. Date-times are local; the store keeps
// whole seconds, so values read back from it carry no milliseconds.
//
// The texts are the bulk of a library's memory and most are never shown in a run, so both are
// kept in UTF-8 (half the size of UTF-16 for the Latin scripts), the title right before the
// content in one shared block: one allocation per record, or per read of the store for the
// records a read returns (PromptBatch). They are decoded on each call: take the result once
// where it is used more than once.
class Prompt {
public:
    Prompt() = default;
    Prompt(qint64 id, const QString &title, const QString &content, QDateTime createdAt, QDateTime updatedAt,
           QDateTime lastUsedAt, qint64 usageCount, std::optional<qint64> folderId);
    // The same record from a content already in UTF-8.
    static Prompt fromUtf8Content(qint64 id, const QString &title, QByteArrayView contentUtf8, QDateTime createdAt,
                                  QDateTime updatedAt, QDateTime lastUsedAt, qint64 usageCount,
                                  std::optional<qint64> folderId);

    qint64 id() const { return m_id; }
    QString title() const { return QString::fromUtf8(titleUtf8()); }
    QByteArrayView titleUtf8() const
    {
        return m_content.isNull() ? QByteArrayView() : QByteArrayView(m_content.constData() - m_titleSize - 1, m_titleSize);
    }
    // The whole content, for a record that holds it (holdsContent()); a record of the prompt list
    // that gave its content up holds only its start here.
    QString content() const;
    // Shares the record's block: two records with the same block and place are the same text.
    // Empty for a record that gave its content up (its start is held compressed; content() and
    // contentLeft() read it).
    const QByteArray &contentUtf8() const { return m_content; }
    // The first `units` UTF-16 code units of the content (all of it when shorter), decoding
    // only what they need. Of a record that gave its content up: of the start it kept, which
    // is at least what a row of the list shows (kPreviewUnits).
    QString contentLeft(qsizetype units) const;
    // False for a record of the prompt list that gave its content up once the search index had
    // its own copy: it keeps the start a row shows, and whatever needs the whole text (a paste,
    // a copy, the preview, the edit dialog, an enhancement, a write) reads the prompt from the
    // store (PromptRepository::withContent), which is the text as it is now.
    bool holdsContent() const { return m_state != TextState::released; }
    // How much of a long content a record that gave it up keeps: this many UTF-16 units that a
    // row's line shows (white space after white space is folded into one on a row, so a run of
    // it does not count), and never more than 400 units, the most a row ever read. 200 units fill
    // a row's width several times over in any font a row is drawn with.
    static constexpr qsizetype kPreviewUnits = 200;
    const QDateTime &createdAt() const { return m_createdAt; }
    // Last edit through updatePrompt.
    const QDateTime &updatedAt() const { return m_updatedAt; }
    // Last use; equals createdAt until the prompt is first used.
    const QDateTime &lastUsedAt() const { return m_lastUsedAt; }
    qint64 usageCount() const { return m_usageCount; }
    // None when the prompt is unfiled ("Uncategorised").
    std::optional<qint64> folderId() const { return m_filed ? std::optional<qint64>(m_folderId) : std::nullopt; }

    // A copy with any of the three usage-related fields replaced; every other field is kept.
    Prompt copyWith(std::optional<QDateTime> updatedAt = std::nullopt,
                    std::optional<QDateTime> lastUsedAt = std::nullopt,
                    std::optional<qint64> usageCount = std::nullopt) const;
    // The same texts (shared, not copied) under other record fields: the row a write stored, a
    // prompt moved to another folder.
    Prompt withRecord(qint64 id, QDateTime createdAt, QDateTime updatedAt, QDateTime lastUsedAt, qint64 usageCount,
                      std::optional<qint64> folderId) const;

    bool operator==(const Prompt &other) const;

    // Keys "id", "title", "content", "createdAt", "updatedAt", "lastUsedAt", "usageCount",
    // "folderId" in this order; date-times as integer ms since the epoch, "folderId" null when
    // unfiled.
    nlohmann::ordered_json toJson() const;
    // "Prompt(id: 1, title: …, content: …, createdAt: …, updatedAt: …, lastUsedAt: …,
    // usageCount: 0, folderId: null)".
    QString toString() const;

    // Gives up the contents of the list's records that are longer than what a row shows (see
    // holdsContent()); every record's texts move into one new block, so the blocks of the
    // reads they came from are freed. The starts a row shows are kept compressed, a few dozen
    // records' starts together (most of a start is words that recur from prompt to prompt, so
    // they take less than half the room); a row decompresses its group when it draws, some
    // microseconds. Records that already moved are left as they are. In place: every holder of
    // the list (the live list, the search index, the palette's rows) shares the records and sees
    // the smaller form. UI thread, after the search index took its copies.
    static void releaseContents(const QList<Prompt> &prompts);

private:
    friend class PromptBatch;
    // Fresh: texts in the block of a read or of their own. Kept: the whole content, moved by
    // releaseContents. Released: only the start of the content, moved by releaseContents.
    enum class TextState : quint8 { fresh, kept, released };
    void setFields(qint64 id, QDateTime createdAt, QDateTime updatedAt, QDateTime lastUsedAt, qint64 usageCount,
                   std::optional<qint64> folderId);
    // The UTF-8 content as this record holds it: the whole, or of a released record the start,
    // decompressed.
    QByteArray heldContentUtf8() const;

    qint64 m_id = 0;
    // The content, a slice of the block "title \0 content \0": the title ends the byte before.
    // A released record's content is empty, and after its '\0' the block says where its start
    // lies in the block's compressed groups (see releaseContents).
    QByteArray m_content;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    QDateTime m_lastUsedAt;
    qint64 m_usageCount = 0;
    qint64 m_folderId = 0;
    qint32 m_titleSize = 0;
    bool m_filed = false;
    TextState m_state = TextState::fresh;
};

} // namespace corvane

// Every member moves by its bytes, so a list of records grows by reallocating in place.
Q_DECLARE_TYPEINFO(corvane::Prompt, Q_RELOCATABLE_TYPE);

namespace corvane {

// The records of one read of the store, whose texts share one block: one allocation for the read
// instead of two (a header and a size class each) for every title and content. A record outlives
// the others of its read and keeps the block alive; the texts of records dropped before it stay in
// the block until the last one goes (a list patched after edits keeps the old texts of the edited
// rows, never more than one read's worth). Worker thread, one read.
class PromptBatch {
public:
    // Room for this many records (a hint: more may be appended).
    void reserve(qsizetype records);
    // Texts must be valid UTF-8.
    void append(qint64 id, QByteArrayView titleUtf8, QByteArrayView contentUtf8, QDateTime createdAt,
                QDateTime updatedAt, QDateTime lastUsedAt, qint64 usageCount, std::optional<qint64> folderId);
    // The records appended, in order; the batch is empty afterwards.
    QList<Prompt> take();

private:
    QByteArray m_texts;
    QList<Prompt> m_prompts;
    // Where each record's content starts in m_texts, and its size.
    std::vector<std::pair<qsizetype, qsizetype>> m_contents;
};

size_t qHash(const Prompt &prompt, size_t seed = 0) noexcept;

// How the records' text forms write a date-time: local, "yyyy-MM-dd HH:mm:ss.zzz".
QString recordDateTimeText(const QDateTime &time);

} // namespace corvane
