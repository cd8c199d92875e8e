#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <optional>

namespace corvane::telemetry {

// Every event this program records and its properties in their order. An event name that is not
// here is never queued: what leaves the machine is exactly this list.
struct EventKind {
    const char *name;
    QStringList properties;
};

const QList<EventKind> &catalogue();
const EventKind *find(const QString &name);

// Produced while a model downloads but never recorded.
inline constexpr char modelDownloadProgress[] = "model_download_progress";

// The event's properties as a JSON object in the catalogue's order; entries whose value is absent
// (an invalid or null QVariant) are left out, as are keys the catalogue does not list. None when
// the event is not in the catalogue.
std::optional<nlohmann::ordered_json> properties(const QString &name, const QVariantMap &values);

// A queued event record: name, timestamp, sessionId, appVersion, platform, properties.
nlohmann::ordered_json record(const QString &name, const QString &timestamp, const QString &sessionId,
                              nlohmann::ordered_json properties);

// The persisted queue's text to its records: anything that is not a JSON array of objects gives an
// empty list; elements that are not objects are dropped.
QList<nlohmann::ordered_json> decodeQueue(const QByteArray &text);

} // namespace corvane::telemetry
