/*
 * Turns the model catalogue JSON into validated ModelCatalog and ModelCatalogEntry values, and
 * writes entries back out. The helpers in the anonymous namespace fetch a required field of one
 * JSON type. They throw CatalogTypeError for a missing field or a wrong type; a broken rule throws
 * CatalogFormatException instead. fromJsonText decodes raw text and hands it to
 * ModelCatalog::fromJson, which checks the schema version and the entries list. It then builds
 * each entry with ModelCatalogEntry::fromJson and afterwards rejects repeated ids and digests. The
 * toString functions produce exactly the names the parsers accept, so toJson output reads back
 * through fromJson.
 */
#include "models/model_catalog.h"

#include "core/build_info.h"

#include <QRegularExpression>
#include <QSet>

#include <cstring>

namespace corvane {

namespace {
// One or more lower-case letters or digits, then optional dash-led segments that may also hold
// underscores: "qwen-2_5" passes, while "Qwen", "-a", "a-" and "a--b" fail. The raw pattern is
// also quoted in the error message.
const QString idPattern = QStringLiteral("^[a-z0-9]+(-[a-z0-9_]+)*$");

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Refuses a non-object (an entry that is an array or string) and an absent key with
// CatalogTypeError. The returned reference points into json and lives only as long as it does.
const nlohmann::ordered_json &field(const nlohmann::ordered_json &json, const char *key)
{
    if (!json.is_object())
        throw CatalogTypeError(QStringLiteral("catalog entry must be a JSON object"));
    auto it = json.find(key);
    if (it == json.end())
        throw CatalogTypeError(QStringLiteral("missing field \"%1\"").arg(QLatin1String(key)));
    return *it;
}

QString stringField(const nlohmann::ordered_json &json, const char *key)
{
    const auto &value = field(json, key);
    if (!value.is_string())
        throw CatalogTypeError(QStringLiteral("field \"%1\" must be a string").arg(QLatin1String(key)));
    return QString::fromStdString(value.get<std::string>());
}

// nlohmann stores non-negative integers as unsigned, so a value such as 2^63 is refused here
// rather than wrapping to a negative qint64. A float like 1.0 fails is_number_integer.
qint64 integerField(const nlohmann::ordered_json &json, const char *key)
{
    const auto &value = field(json, key);
    if (!value.is_number_integer())
        throw CatalogTypeError(QStringLiteral("field \"%1\" must be an integer").arg(QLatin1String(key)));
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            throw CatalogTypeError(QStringLiteral("field \"%1\" is out of range").arg(QLatin1String(key)));
        return static_cast<qint64>(unsignedValue);
    }
    return value.get<qint64>();
}

// Integers count as numbers too, so "benchmark_score": 1 reads as 1.0.
double numberField(const nlohmann::ordered_json &json, const char *key)
{
    const auto &value = field(json, key);
    if (!value.is_number())
        throw CatalogTypeError(QStringLiteral("field \"%1\" must be a number").arg(QLatin1String(key)));
    return value.get<double>();
}

// Matching is exact and case-sensitive: "Linux" or an unlisted name throws CatalogFormatException,
// not a type error.
Platform parsePlatform(const QString &name)
{
    if (name == QLatin1String("macos"))
        return Platform::macos;
    if (name == QLatin1String("windows"))
        return Platform::windows;
    if (name == QLatin1String("linux"))
        return Platform::linux;
    throw CatalogFormatException(QStringLiteral("Unknown platform: ") + name);
}

QualityLabel parseQualityLabel(const QString &name)
{
    if (name == QLatin1String("basic"))
        return QualityLabel::basic;
    if (name == QLatin1String("balanced"))
        return QualityLabel::balanced;
    if (name == QLatin1String("premium"))
        return QualityLabel::premium;
    throw CatalogFormatException(QStringLiteral("Unknown quality_label: ") + name);
}
} // namespace

QString toString(QualityLabel label)
{
    switch (label) {
    case QualityLabel::basic:
        return QStringLiteral("basic");
    case QualityLabel::balanced:
        return QStringLiteral("balanced");
    case QualityLabel::premium:
        return QStringLiteral("premium");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString toString(Platform platform)
{
    switch (platform) {
    case Platform::macos:
        return QStringLiteral("macos");
    case Platform::windows:
        return QStringLiteral("windows");
    case Platform::linux:
        return QStringLiteral("linux");
    }
    return {};
}

// Any build platform other than "windows" or "macos" is treated as linux.
Platform currentPlatform()
{
    if (std::strcmp(build::platform, "windows") == 0)
        return Platform::windows;
    if (std::strcmp(build::platform, "macos") == 0)
        return Platform::macos;
    return Platform::linux;
}

CatalogFormatException::CatalogFormatException(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

CatalogTypeError::CatalogTypeError(const QString &message) : std::invalid_argument(message.toStdString()) {}

bool ModelCatalogEntry::supports(Platform platform) const
{
    return std::find(supportedPlatforms.begin(), supportedPlatforms.end(), platform) != supportedPlatforms.end();
}

ModelCatalogEntry ModelCatalogEntry::fromJson(const nlohmann::ordered_json &json)
{
    // anchoredPattern: a bare "$" also matches before a final newline, which would let "m\n"
    // through as an id (and as a file name) and a 65-character digest that can never verify.
    static const QRegularExpression idRe(QRegularExpression::anchoredPattern(idPattern));
    static const QRegularExpression shaRe(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));

    // Fields are checked in a fixed order and the first broken rule throws. The id comes first so
    // later messages can name it.
    ModelCatalogEntry entry;
    entry.id = stringField(json, "id");
    if (!idRe.match(entry.id).hasMatch())
        throw CatalogFormatException(QStringLiteral("Invalid id ") + quoted(entry.id) + QStringLiteral("; must match ")
                                     + idPattern);
    const QString &id = entry.id;

    entry.sha256 = stringField(json, "sha256");
    if (!shaRe.match(entry.sha256).hasMatch())
        throw CatalogFormatException(QStringLiteral("Invalid sha256 for ") + id
                                     + QStringLiteral("; must be 64-char lowercase hex"));

    // Zero and negative sizes are refused; integerField already caps the value at the qint64
    // maximum.
    entry.bytes = integerField(json, "bytes");
    if (entry.bytes < 1)
        throw CatalogFormatException(QStringLiteral("Invalid bytes for ") + id + QStringLiteral("; must be positive"));

    // Range-checked as qint64 before narrowing to int, so a huge value cannot wrap into 1-32.
    const qint64 minRam = integerField(json, "min_ram_gb");
    if (minRam < 1 || minRam > 32)
        throw CatalogFormatException(QStringLiteral("Invalid min_ram_gb for ") + id + QStringLiteral("; must be 1-32"));
    entry.minRamGb = static_cast<int>(minRam);

    entry.benchmarkScore = numberField(json, "benchmark_score");
    // The negated form also refuses a NaN score, because NaN fails both comparisons.
    if (!(entry.benchmarkScore >= 0.75 && entry.benchmarkScore <= 1.0))
        throw CatalogFormatException(QStringLiteral("Invalid benchmark_score for ") + id
                                     + QStringLiteral("; must be >= 0.75 and <= 1.0"));

    const auto &platforms = field(json, "supported_platforms");
    if (!platforms.is_array())
        throw CatalogTypeError(QStringLiteral("field \"supported_platforms\" must be a list"));
    // Each element must be a string naming a known platform. Repeats are kept as listed, and an
    // empty list is caught after the loop.
    for (const auto &platform : platforms) {
        if (!platform.is_string())
            throw CatalogTypeError(QStringLiteral("field \"supported_platforms\" must hold strings"));
        entry.supportedPlatforms.push_back(parsePlatform(QString::fromStdString(platform.get<std::string>())));
    }
    if (entry.supportedPlatforms.empty())
        throw CatalogFormatException(QStringLiteral("supported_platforms for ") + id + QStringLiteral(" must be non-empty"));

    const QString urlText = stringField(json, "download_url");
    entry.downloadUrl = QUrl(urlText, QUrl::StrictMode);
    if (!entry.downloadUrl.isValid() || entry.downloadUrl.scheme() != QLatin1String("https")
        || entry.downloadUrl.host().isEmpty())
        throw CatalogFormatException(QStringLiteral("download_url for ") + id + QStringLiteral(" must be HTTPS, got ")
                                     + quoted(urlText));

    entry.displayName = stringField(json, "display_name");
    entry.description = stringField(json, "description");
    entry.qualityLabel = parseQualityLabel(stringField(json, "quality_label"));
    return entry;
}

nlohmann::ordered_json ModelCatalogEntry::toJson() const
{
    // ordered_json keeps insertion order, so the keys come out in this sequence; the values are in
    // the forms fromJson checks.
    nlohmann::ordered_json json;
    json["id"] = id.toStdString();
    json["display_name"] = displayName.toStdString();
    json["description"] = description.toStdString();
    json["bytes"] = bytes;
    json["sha256"] = sha256.toStdString();
    json["min_ram_gb"] = minRamGb;
    json["quality_label"] = toString(qualityLabel).toStdString();
    json["benchmark_score"] = benchmarkScore;
    auto platforms = nlohmann::ordered_json::array();
    for (Platform platform : supportedPlatforms)
        platforms.push_back(toString(platform).toStdString());
    json["supported_platforms"] = platforms;
    json["download_url"] = downloadUrl.toString().toStdString();
    return json;
}

ModelCatalog ModelCatalog::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        throw CatalogFormatException(QStringLiteral("Catalog must be a JSON object"));
    // Only a version above supportedSchemaVersion is refused; lower versions, including 0, are
    // read with the current rules.
    const qint64 schemaVersion = integerField(json, "schema_version");
    if (schemaVersion > supportedSchemaVersion)
        throw CatalogFormatException(QStringLiteral("Catalog schema_version %1 is newer than supported (%2). Update the app.")
                                         .arg(schemaVersion)
                                         .arg(supportedSchemaVersion));
    const auto &entries = field(json, "entries");
    if (!entries.is_array())
        throw CatalogTypeError(QStringLiteral("field \"entries\" must be a list"));
    if (entries.empty())
        throw CatalogFormatException(QStringLiteral("Catalog entries must be non-empty"));

    ModelCatalog catalog;
    // Every entry is parsed before duplicates are looked for, so a malformed later entry is
    // reported ahead of an earlier duplicate.
    for (const auto &entry : entries)
        catalog.m_entries.push_back(ModelCatalogEntry::fromJson(entry));

    // The second occurrence of an id or a digest throws. Digests are already validated as
    // lower-case hex, so exact comparison finds any shared file content, for example two ids with
    // the same sha256.
    QSet<QString> ids;
    QSet<QString> hashes;
    for (const auto &entry : catalog.m_entries) {
        if (ids.contains(entry.id))
            throw CatalogFormatException(QStringLiteral("Duplicate entry id ") + quoted(entry.id));
        ids.insert(entry.id);
        if (hashes.contains(entry.sha256))
            throw CatalogFormatException(
                QStringLiteral("Duplicate sha256 across entries \u2014 file content must be unique per id"));
        hashes.insert(entry.sha256);
    }
    return catalog;
}

ModelCatalog ModelCatalog::fromJsonText(const QByteArray &text)
{
    // With exceptions disabled, a syntax error yields a discarded value instead of throwing. Valid
    // JSON that is an array or a number is refused here as well.
    auto json = nlohmann::ordered_json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw CatalogFormatException(QStringLiteral("Catalog is not a JSON object"));
    return fromJson(json);
}

// A linear scan returning a copy; after fromJson's duplicate check at most one entry can match.
std::optional<ModelCatalogEntry> ModelCatalog::findById(const QString &id) const
{
    for (const auto &entry : m_entries) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

} // namespace corvane
