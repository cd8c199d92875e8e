/*
 * Converts the installed-model record to and from its stored JSON text, and provides the ISO-8601
 * helpers used for its two date-times. toStoredText dumps toJson compactly. fromStoredText parses
 * with parse exceptions off, then hands the result to fromJson. fromJson checks each key through
 * requireString and requireDateTime, which throw std::invalid_argument, and fromStoredText turns
 * that exception into none.
 */
#include <QRegularExpression>
#include "core/installed_model.h"


#include <stdexcept>

namespace corvane {

// Field-by-field equality. QDateTime compares instants, so the same moment held in two time specs
// counts as equal.
bool InstalledModel::operator==(const InstalledModel &other) const
{
    return modelId == other.modelId && installPath == other.installPath
        && installedAt == other.installedAt && lastVerifiedAt == other.lastVerifiedAt
        && bytes == other.bytes && sha256 == other.sha256;
}

// Converts to UTC before formatting, so a local 10:30 at +01:00 prints as "09:30:00.000Z".
QString toIsoUtc(const QDateTime &time)
{
    // QDateTime keeps milliseconds only, so the microsecond digits are always zero and omitted.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QDateTime parseIsoDateTime(const QString &text)
{
    QString t = text.trimmed();
    // Qt's ISO parser stops at milliseconds; cut any further fraction digits it would reject.
    static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
    // The capture keeps the first three fraction digits, so "09:30:00.123456Z" becomes
    // "09:30:00.123Z".
    t.replace(longFraction, QStringLiteral("\\1"));
    QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    // An invalid QDateTime is how failure reaches callers such as requireDateTime.
    if (!parsed.isValid())
        return {};
    // Qt reads a string without a zone as local time. Re-tagging it as UTC keeps the clock digits,
    // so "12:00:00" stays 12:00 UTC instead of shifting by the machine's offset.
    if (parsed.timeSpec() == Qt::LocalTime && !t.endsWith(QLatin1Char('Z')))
        parsed.setTimeSpec(Qt::UTC); // a time without zone is taken as UTC
    // Offsets are normalised: "10:00:00+02:00" comes back as 08:00 UTC.
    return parsed.toUTC();
}

nlohmann::ordered_json InstalledModel::toJson() const
{
    // ordered_json keeps insertion order, so the key order promised in the header follows from the
    // order of these assignments.
    nlohmann::ordered_json json;
    json["model_id"] = modelId.toStdString();
    json["install_path"] = installPath.toStdString();
    json["installed_at"] = toIsoUtc(installedAt).toStdString();
    json["last_verified_at"] = toIsoUtc(lastVerifiedAt).toStdString();
    json["bytes"] = bytes;
    json["sha256"] = sha256.toStdString();
    return json;
}

namespace {
// Rejects an absent or non-string value with std::invalid_argument naming the key. The text is
// taken as UTF-8.
QString requireString(const nlohmann::ordered_json &json, const char *key)
{
    auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw std::invalid_argument(std::string("installed model: \"") + key + "\" must be a string");
    return QString::fromStdString(it->get<std::string>());
}

QDateTime requireDateTime(const nlohmann::ordered_json &json, const char *key)
{
    // A non-string value throws inside requireString. An unparsable string throws just below. Both
    // use the same exception type.
    QDateTime time = parseIsoDateTime(requireString(json, key));
    if (!time.isValid())
        throw std::invalid_argument(std::string("installed model: \"") + key + "\" is not an ISO-8601 date-time");
    return time;
}
} // namespace

InstalledModel InstalledModel::fromJson(const nlohmann::ordered_json &json)
{
    // Keys are checked in stored order and the first bad one throws. Extra keys are ignored.
    if (!json.is_object())
        throw std::invalid_argument("installed model: not a JSON object");
    InstalledModel model;
    model.modelId = requireString(json, "model_id");
    model.installPath = requireString(json, "install_path");
    model.installedAt = requireDateTime(json, "installed_at");
    model.lastVerifiedAt = requireDateTime(json, "last_verified_at");
    auto bytes = json.find("bytes");
    // Only a JSON integer passes, so 1024.0 or "1024" throw.
    if (bytes == json.end() || !bytes->is_number_integer())
        throw std::invalid_argument("installed model: \"bytes\" must be an integer");
    model.bytes = bytes->get<qint64>();
    model.sha256 = requireString(json, "sha256");
    return model;
}

QString InstalledModel::toStoredText() const
{
    // dump() without an indent gives single-line JSON.
    return QString::fromStdString(toJson().dump());
}

std::optional<InstalledModel> InstalledModel::fromStoredText(const QString &text)
{
    // Empty text means nothing is stored, and it is answered before the parser sees it.
    if (text.isEmpty())
        return std::nullopt;
    // The final false turns off parse exceptions, so malformed text yields a discarded value
    // instead.
    auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    try {
        return fromJson(json);
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
}

} // namespace corvane
