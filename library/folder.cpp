/*
 * Value-type support for Folder: construction, ordered JSON keeping keys in insertion order, a
 * debug text, and a hash over id, name and creation time for Qt hash containers.
 */
#include "library/folder.h"

#include "library/prompt.h"

#include <QHashFunctions>

namespace corvane {

Folder::Folder(qint64 id, QString name, QDateTime createdAt)
    : m_id(id), m_name(std::move(name)), m_createdAt(std::move(createdAt))
{
}

nlohmann::ordered_json Folder::toJson() const
{
    nlohmann::ordered_json json;
    json["id"] = m_id;
    json["name"] = m_name.toStdString();
    // Milliseconds since the epoch in UTC, so the JSON does not depend on the local time zone.
    json["createdAt"] = m_createdAt.toMSecsSinceEpoch();
    return json;
}

QString Folder::toString() const
{
    return QStringLiteral("Folder(id: %1, name: %2, createdAt: %3)")
        .arg(QString::number(m_id), m_name, recordDateTimeText(m_createdAt));
}

size_t qHash(const Folder &folder, size_t seed) noexcept
{
    return qHashMulti(seed, folder.id(), folder.name(), folder.createdAt());
}

} // namespace corvane
