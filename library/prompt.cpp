#include "library/prompt.h"

#include <QHashFunctions>

#include <algorithm>

namespace corvane {

Prompt::Prompt(qint64 id, QString title, QString content, QDateTime createdAt, QDateTime updatedAt,
               QDateTime lastUsedAt, qint64 usageCount, std::optional<qint64> folderId)
    : m_id(id), m_title(std::move(title)), m_content(content.toUtf8()),
      m_createdAt(std::move(createdAt)), m_updatedAt(std::move(updatedAt)),
      m_lastUsedAt(std::move(lastUsedAt)), m_usageCount(usageCount), m_folderId(folderId)
{
}

Prompt Prompt::fromUtf8Content(qint64 id, QString title, QByteArray contentUtf8, QDateTime createdAt,
                               QDateTime updatedAt, QDateTime lastUsedAt, qint64 usageCount,
                               std::optional<qint64> folderId)
{
    Prompt prompt;
    prompt.m_id = id;
    prompt.m_title = std::move(title);
    prompt.m_content = std::move(contentUtf8);
    prompt.m_createdAt = std::move(createdAt);
    prompt.m_updatedAt = std::move(updatedAt);
    prompt.m_lastUsedAt = std::move(lastUsedAt);
    prompt.m_usageCount = usageCount;
    prompt.m_folderId = folderId;
    return prompt;
}

QString Prompt::contentLeft(qsizetype units) const
{
    // A UTF-8 sequence of at most four bytes never yields more than two UTF-16 units, and one
    // of up to three bytes yields one: so `units` units never need more than 3 × units bytes.
    if (units < 0 || m_content.size() <= units)
        return content().left(units < 0 ? m_content.size() : units);
    const QByteArrayView head(m_content.constData(), std::min(m_content.size(), 3 * units));
    return QString::fromUtf8(head).left(units);
}

Prompt Prompt::copyWith(std::optional<QDateTime> updatedAt, std::optional<QDateTime> lastUsedAt,
                        std::optional<qint64> usageCount) const
{
    Prompt copy = *this;
    if (updatedAt)
        copy.m_updatedAt = *updatedAt;
    if (lastUsedAt)
        copy.m_lastUsedAt = *lastUsedAt;
    if (usageCount)
        copy.m_usageCount = *usageCount;
    return copy;
}

nlohmann::ordered_json Prompt::toJson() const
{
    nlohmann::ordered_json json;
    json["id"] = m_id;
    json["title"] = m_title.toStdString();
    json["content"] = m_content.toStdString();
    json["createdAt"] = m_createdAt.toMSecsSinceEpoch();
    json["updatedAt"] = m_updatedAt.toMSecsSinceEpoch();
    json["lastUsedAt"] = m_lastUsedAt.toMSecsSinceEpoch();
    json["usageCount"] = m_usageCount;
    json["folderId"] = m_folderId ? nlohmann::ordered_json(*m_folderId) : nlohmann::ordered_json();
    return json;
}

QString Prompt::toString() const
{
    return QStringLiteral("Prompt(id: %1, title: %2, content: %3, createdAt: %4, updatedAt: %5, "
                          "lastUsedAt: %6, usageCount: %7, folderId: %8)")
        .arg(QString::number(m_id), m_title, content(), recordDateTimeText(m_createdAt),
             recordDateTimeText(m_updatedAt), recordDateTimeText(m_lastUsedAt),
             QString::number(m_usageCount),
             m_folderId ? QString::number(*m_folderId) : QStringLiteral("null"));
}

size_t qHash(const Prompt &prompt, size_t seed) noexcept
{
    const auto &folder = prompt.folderId();
    return qHashMulti(seed, prompt.id(), prompt.title(), prompt.contentUtf8(), prompt.createdAt(),
                      prompt.updatedAt(), prompt.lastUsedAt(), prompt.usageCount(),
                      folder.has_value(), folder.value_or(0));
}

QString recordDateTimeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace corvane
