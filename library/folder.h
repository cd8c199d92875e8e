#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

namespace corvane {

// A folder of prompts. Immutable value. The name is 1 to 100 UTF-16 code units and unique
// without regard to ASCII letter case; createdAt is local with whole seconds once stored.
class Folder {
public:
    Folder() = default;
    Folder(qint64 id, QString name, QDateTime createdAt);

    qint64 id() const { return m_id; }
    const QString &name() const { return m_name; }
    const QDateTime &createdAt() const { return m_createdAt; }

    bool operator==(const Folder &other) const = default;

    // Keys "id", "name", "createdAt" (integer ms since the epoch) in this order.
    nlohmann::ordered_json toJson() const;
    // "Folder(id: 1, name: Work, createdAt: 2026-03-01 09:30:00.000)".
    QString toString() const;

private:
    qint64 m_id = 0;
    QString m_name;
    QDateTime m_createdAt;
};

size_t qHash(const Folder &folder, size_t seed = 0) noexcept;

} // namespace corvane
