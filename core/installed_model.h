#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvane {

// The record of the installed model file. Stored under the "installed_model" preference as
// one compact JSON object; shared by the preferences, the model loader and model management.
struct InstalledModel {
    QString modelId;
    QString installPath;
    QDateTime installedAt;   // UTC
    QDateTime lastVerifiedAt; // UTC
    qint64 bytes = 0;
    QString sha256;

    bool operator==(const InstalledModel &other) const;

    // Keys in this order: "model_id", "install_path", "installed_at", "last_verified_at",
    // "bytes", "sha256"; date-times as ISO-8601 UTC text with milliseconds and a closing "Z".
    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument when a key is missing, of the wrong kind, or a date-time
    // does not parse. Accepts any ISO-8601 date-time (offsets are converted to UTC).
    static InstalledModel fromJson(const nlohmann::ordered_json &json);

    // The stored form (compact JSON text) and its reader; the reader gives none for text that
    // is empty, not JSON, or not a valid record.
    QString toStoredText() const;
    static std::optional<InstalledModel> fromStoredText(const QString &text);
};

// "2026-03-01T09:30:00.000Z": UTC, three-digit milliseconds.
QString toIsoUtc(const QDateTime &time);
// Any ISO-8601 date-time, as UTC; invalid QDateTime when it does not parse.
QDateTime parseIsoDateTime(const QString &text);

} // namespace corvane
