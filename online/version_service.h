#pragma once

#include "core/observable.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace corvane {

// What a release manifest says, with the page the update prompts open.
struct VersionInfo {
    QString latestVersion;
    QString minimumVersion;
    QString downloadPageUrl;
    bool operator==(const VersionInfo &) const = default;
};

struct VersionCheckSuccess {
    VersionInfo info;
};
struct VersionCheckError {
    QString message;
};
using VersionCheckResult = std::variant<VersionCheckSuccess, VersionCheckError>;

// The release check: fetches and validates the manifest, compares version strings.
class VersionService {
public:
    // A manifest larger than this is refused as malformed (it is a few hundred bytes).
    static constexpr qsizetype maxManifestBytes = 64 * 1024;
    static constexpr int defaultTimeoutMs = 10000;

    // GETs the manifest at `manifestUrl` (none: release checks are off, an error without a
    // request) and waits at most `timeoutMs`. Never throws; every failure logs one line.
    static QCoro::Task<VersionCheckResult> checkVersion(std::optional<QUrl> manifestUrl,
                                                        int timeoutMs = defaultTimeoutMs);

    // The body of a 200 answer to its result (pure; logs like checkVersion).
    static VersionCheckResult parseManifest(const QByteArray &body);

    // Negative when a is older than b, zero when equal, positive when newer.
    static int compareVersions(const QString &a, const QString &b);
    static bool isUpdateRequired(const QString &current, const QString &minimum)
    {
        return compareVersions(current, minimum) < 0;
    }
};

struct UpdateAvailableState {
    bool visible = false;
    QString latestVersion;
    QString downloadPageUrl;
    bool operator==(const UpdateAvailableState &) const = default;
};

struct UpdateRequiredState {
    bool visible = false;
    QString currentVersion;
    QString minimumVersion;
    QString downloadPageUrl;
    bool operator==(const UpdateRequiredState &) const = default;
};

// updateAvailableProvider. Once shown it stays shown for the life of the process.
class UpdateAvailableNotifier : public Cell<UpdateAvailableState> {
public:
    // True when the banner was hidden or showed another latest version.
    bool showUpdateAvailable(const QString &downloadPageUrl, const QString &latestVersion);
};

// updateRequiredProvider. Once shown it stays shown for the life of the process.
class UpdateRequiredNotifier : public Cell<UpdateRequiredState> {
public:
    // True when the screen was hidden or showed another minimum version.
    bool showUpdateRequired(const QString &currentVersion, const QString &minimumVersion,
                            const QString &downloadPageUrl);
};

} // namespace corvane
