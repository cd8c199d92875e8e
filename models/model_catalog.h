#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <vector>

// GNU dialects (and moc) predefine `linux` as a macro, which would eat the platform's name.
#ifdef linux
#undef linux
#endif

namespace corvane {

enum class QualityLabel { basic, balanced, premium };
enum class Platform { macos, windows, linux };

// Lower-case names as written in the catalogue file.
QString toString(QualityLabel label);
QString toString(Platform platform);
// The build's own platform ("linux" on this build).
Platform currentPlatform();

// A catalogue that breaks one of its rules; what() is the message the picker shows.
class CatalogFormatException : public std::runtime_error {
public:
    explicit CatalogFormatException(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// A missing field or a field of the wrong JSON type.
class CatalogTypeError : public std::invalid_argument {
public:
    explicit CatalogTypeError(const QString &message);
};

// One downloadable GGUF model. A plain value.
struct ModelCatalogEntry {
    QString id;                // also the downloaded file's name: id + ".gguf"
    QString displayName;
    QString description;
    qint64 bytes = 0;          // exact file size
    QString sha256;            // as written in the catalogue (lower-case hex)
    int minRamGb = 0;          // whole GB of total memory the model needs
    QualityLabel qualityLabel = QualityLabel::basic;
    double benchmarkScore = 0; // 0.75..1.0, orders models by capability
    std::vector<Platform> supportedPlatforms;
    QUrl downloadUrl;          // always https

    bool operator==(const ModelCatalogEntry &other) const = default;
    bool supports(Platform platform) const;

    // Throws CatalogFormatException (a rule broken) or CatalogTypeError.
    static ModelCatalogEntry fromJson(const nlohmann::ordered_json &json);
    // The same keys in the file's order.
    nlohmann::ordered_json toJson() const;
};

class ModelCatalog {
public:
    static constexpr int supportedSchemaVersion = 1;

    // Validates the whole file; the first broken rule throws CatalogFormatException (or
    // CatalogTypeError for a missing field or a wrong JSON type).
    static ModelCatalog fromJson(const nlohmann::ordered_json &json);
    // Decodes JSON text first; text that is not a JSON object is a format error.
    static ModelCatalog fromJsonText(const QByteArray &text);

    const std::vector<ModelCatalogEntry> &entries() const { return m_entries; }
    // The first entry with that id.
    std::optional<ModelCatalogEntry> findById(const QString &id) const;

    bool operator==(const ModelCatalog &other) const = default;

private:
    std::vector<ModelCatalogEntry> m_entries;
};

} // namespace corvane
