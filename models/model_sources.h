#pragma once

#include "models/model_catalog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

class ApiClient;

// Where the model catalogue and the model files come from. Real use reads the built-in
// catalogue and downloads from each entry's own address; two environment variables point both
// elsewhere (the local fake service in tests and development):
//   CORVANE_MODEL_CATALOG_URL    an http(s) address or a file path to read the catalogue from
//   CORVANE_MODEL_DOWNLOAD_BASE  a base whose scheme, host and port replace those of every
//                                entry's download address (path and query are kept); accepted
//                                only when it is https, or http on a loopback host
namespace model_sources {

inline constexpr char catalogUrlVariable[] = "CORVANE_MODEL_CATALOG_URL";
inline constexpr char downloadBaseVariable[] = "CORVANE_MODEL_DOWNLOAD_BASE";
inline constexpr char builtInCatalog[] = ":/assets/model_catalog.json";

// The catalogue's address: the variable's value, else the built-in asset.
QString catalogAddress();

// The accepted download base, or none (unset, or refused with a log line).
std::optional<QUrl> downloadBase();
// Parses and checks a base; none when it is not https and not http on loopback.
std::optional<QUrl> parseDownloadBase(const QString &text);

// The address a download of `entry` uses.
QUrl downloadUrlFor(const ModelCatalogEntry &entry, const std::optional<QUrl> &base);

// Reads and validates the catalogue from `address` (an http(s) URL through `client`, else a file
// or resource path). Throws CatalogFormatException, CatalogTypeError, or std::runtime_error when
// it cannot be read.
QCoro::Task<ModelCatalog> loadCatalog(QString address, ApiClient *client);

} // namespace model_sources
} // namespace corvane
