/*
 * Turns recorded events into the JSON that gets queued, using a fixed table of event names and the
 * property keys each may carry. properties() looks the name up through find(), which is a linear
 * scan of catalogue(). It keeps only the listed keys, in the table's order, and converts each
 * value with toJson(). record() then wraps that object with the name, timestamp, session and build
 * details. decodeQueue() reads the persisted queue back into records. The table is a
 * function-local static built on first use, so pointers returned by find() stay valid for the rest
 * of the program.
 */
#include "online/telemetry_catalogue.h"

#include "core/build_info.h"

#include <QJsonValue>
#include <QVariant>

namespace corvane::telemetry {

namespace {
// Builds a key list from string literals, taking each one as Latin-1; an empty initializer gives
// an empty list.
QStringList keys(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names)
        list.append(QLatin1String(name));
    return list;
}

// Maps a QVariant to the nearest JSON type: signed integers widen to a 64-bit signed number,
// unsigned ones to a 64-bit unsigned number, and Float and Double become double. Any other type
// that converts to QString becomes a string. Returning none makes the caller leave the key out
// entirely rather than write a JSON null.
std::optional<nlohmann::ordered_json> toJson(const QVariant &value)
{
    // QVariantMap::value returns an invalid QVariant for a missing key, so a missing key and an
    // explicit null are both dropped here.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return nlohmann::ordered_json(value.toBool());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return nlohmann::ordered_json(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return nlohmann::ordered_json(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return nlohmann::ordered_json(value.toDouble());
    case QMetaType::QStringList: {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const QString &item : value.toStringList())
            list.push_back(item.toStdString());
        return list;
    }
    case QMetaType::QVariantList: {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // Nested lists recurse, and elements with no JSON form are skipped rather than stored as
        // null. For example, a list of 1, an invalid QVariant and 2 gives [1,2], which is shorter
        // than the input.
        for (const QVariant &item : value.toList())
            if (auto json = toJson(item))
                list.push_back(*json);
        return list;
    }
    default:
        if (value.canConvert<QString>())
            return nlohmann::ordered_json(value.toString().toStdString());
        return std::nullopt;
    }
}
} // namespace

const QList<EventKind> &catalogue()
{
    // Each key list fixes the order of that event's properties in the output, because ordered_json
    // keeps insertion order. An event with an empty list still passes the catalogue check and
    // yields an empty object.
    static const QList<EventKind> kinds{
        {"app_launched", {}},
        {"error_occurred", keys({"error_type", "category", "elapsed_ms_since_launch"})},
        {"startup_timing_recorded", keys({"duration_ms"})},
        {"prompt_created", {}},
        {"prompt_edited", {}},
        {"prompt_deleted", {}},
        {"prompt_copied", {}},
        {"prompt_searched", keys({"outcome", "result_count"})},
        {"search_timing_recorded", keys({"duration_us"})},
        {"update_banner_shown", keys({"current_version", "latest_version"})},
        {"update_banner_clicked", keys({"current_version", "latest_version"})},
        {"update_required_shown", keys({"current_version", "minimum_version"})},
        {"update_required_clicked", keys({"current_version", "minimum_version"})},
        {"feedback_opened", keys({"surface"})},
        {"feedback_submitted", keys({"surface", "outcome"})},
        {"feedback_dismissed", keys({"surface", "had_draft"})},
        {"model_picker_shown", keys({"available_models", "hardware_blocker"})},
        {"model_picked", keys({"model_id", "via_auto_adopt"})},
        {"model_download_started", keys({"model_id", "expected_bytes"})},
        {"model_download_completed", keys({"model_id", "elapsed_ms", "bytes"})},
        {"model_download_failed", keys({"model_id", "category", "elapsed_ms"})},
        {"recovery_surface_shown", keys({"cause"})},
        {"settings_model_repick_started", keys({"from_model_id", "to_model_id"})},
        {"settings_model_repick_completed", keys({"from_model_id", "to_model_id", "elapsed_ms"})},
        {"enhance_started", keys({"model_id"})},
        {"enhance_completed", keys({"model_id", "elapsed_ms", "output_token_count", "inference_ms", "ttft_ms",
                                    "outcome", "round_count"})},
        {"enhance_failed", keys({"model_id", "category", "elapsed_ms"})},
        {"enhance_cancelled", keys({"model_id", "elapsed_ms", "inference_ms", "ttft_ms", "round_count"})},
        {"enhance_resolved", keys({"model_id", "resolution", "surface", "outcome", "round_count", "decision_ms",
                                   "copied_original", "copied_enhanced"})},
        {"enhance_result_saved", keys({"model_id", "surface", "edit_size"})},
        {"enhance_step_parse_fallback", keys({"model_id", "reason"})},
    };
    return kinds;
}

// Compares the name as Latin-1 against each entry in turn. Returns null for any unlisted name,
// including the model download progress name, which does not appear in the table.
const EventKind *find(const QString &name)
{
    for (const EventKind &kind : catalogue())
        if (name == QLatin1String(kind.name))
            return &kind;
    return nullptr;
}

// A none result means the event is not listed; an empty object means it is listed but carries no
// properties, or none of its listed keys had a usable value.
std::optional<nlohmann::ordered_json> properties(const QString &name, const QVariantMap &values)
{
    const EventKind *kind = find(name);
    if (!kind)
        return std::nullopt;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Walks the catalogue's keys, not the caller's map, so extra keys never appear. For example,
    // "prompt_searched" with result_count 3, outcome "hit" and query "x" gives
    // {"outcome":"hit","result_count":3}, with query dropped and the order following the table.
    for (const QString &key : kind->properties)
        if (auto value = toJson(values.value(key)))
            object[key.toStdString()] = *value;
    return object;
}

// appVersion and platform come from the build information, never from the caller, so every record
// from one build carries the same values.
nlohmann::ordered_json record(const QString &name, const QString &timestamp, const QString &sessionId,
                              nlohmann::ordered_json properties)
{
    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["name"] = name.toStdString();
    event["timestamp"] = timestamp.toStdString();
    event["sessionId"] = sessionId.toStdString();
    event["appVersion"] = build::version;
    event["platform"] = build::platform;
    event["properties"] = std::move(properties);
    return event;
}

QList<nlohmann::ordered_json> decodeQueue(const QByteArray &text)
{
    QList<nlohmann::ordered_json> records;
    // With exceptions off, malformed text parses to a discarded value, which is not an array, so
    // unreadable text yields an empty list instead of throwing.
    const auto json = nlohmann::ordered_json::parse(text.constBegin(), text.constEnd(), nullptr,
                                                    /*allow_exceptions=*/false);
    if (!json.is_array())
        return records;
    // Keeps the array's order; elements such as numbers or strings are skipped without any error.
    for (const auto &element : json)
        if (element.is_object())
            records.append(element);
    return records;
}

} // namespace corvane::telemetry
