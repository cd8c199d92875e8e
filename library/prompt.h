#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvane {

// A stored prompt. Immutable value, copied freely between threads and subsystems; the only way
// to "change" one is copyWith(), which yields a new value. Date-times are local; the store keeps
// whole seconds, so values read back from it carry no milliseconds.
class Prompt {
public:
    Prompt() = default;
    Prompt(qint64 id, QString title, QString content, QDateTime createdAt, QDateTime updatedAt,
           QDateTime lastUsedAt, qint64 usageCount, std::optional<qint64> folderId);
    // The same record from a content already in UTF-8, as the store reads it.
    static Prompt fromUtf8Content(qint64 id, QString title, QByteArray contentUtf8, QDateTime createdAt,
                                  QDateTime updatedAt, QDateTime lastUsedAt, qint64 usageCount,
                                  std::optional<qint64> folderId);

    qint64 id() const { return m_id; }
    const QString &title() const { return m_title; }
    // Contents are the bulk of a library's memory and most are never shown in a run, so they
    // are kept in UTF-8 (half the size of UTF-16 for the Latin scripts) and decoded on each
    // call: take the result once where it is used more than once.
    QString content() const { return QString::fromUtf8(m_content); }
    const QByteArray &contentUtf8() const { return m_content; }
    // The first `units` UTF-16 code units of the content (all of it when shorter), decoding
    // only what they need.
    QString contentLeft(qsizetype units) const;
    const QDateTime &createdAt() const { return m_createdAt; }
    // Last edit through updatePrompt.
    const QDateTime &updatedAt() const { return m_updatedAt; }
    // Last use; equals createdAt until the prompt is first used.
    const QDateTime &lastUsedAt() const { return m_lastUsedAt; }
    qint64 usageCount() const { return m_usageCount; }
    // None when the prompt is unfiled ("Uncategorised").
    const std::optional<qint64> &folderId() const { return m_folderId; }

    // A copy with any of the three usage-related fields replaced; every other field is kept.
    Prompt copyWith(std::optional<QDateTime> updatedAt = std::nullopt,
                    std::optional<QDateTime> lastUsedAt = std::nullopt,
                    std::optional<qint64> usageCount = std::nullopt) const;

    bool operator==(const Prompt &other) const = default;

    // Keys "id", "title", "content", "createdAt", "updatedAt", "lastUsedAt", "usageCount",
    // "folderId" in this order; date-times as integer ms since the epoch, "folderId" null when
    // unfiled.
    nlohmann::ordered_json toJson() const;
    // "Prompt(id: 1, title: …, content: …, createdAt: …, updatedAt: …, lastUsedAt: …,
    // usageCount: 0, folderId: null)".
    QString toString() const;

private:
    qint64 m_id = 0;
    QString m_title;
    QByteArray m_content;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    QDateTime m_lastUsedAt;
    qint64 m_usageCount = 0;
    std::optional<qint64> m_folderId;
};

size_t qHash(const Prompt &prompt, size_t seed = 0) noexcept;

// How the records' text forms write a date-time: local, "yyyy-MM-dd HH:mm:ss.zzz".
QString recordDateTimeText(const QDateTime &time);

} // namespace corvane
