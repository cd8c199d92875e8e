/*
 * Translates the older family-and-mode theme settings into a current theme id; any family other
 * than absent or "minimal" selects the non-minimal id.
 */
#include "settings/legacy_theme.h"

namespace corvane {

QString legacyThemeId(const std::optional<QString> &family, const QString &mode)
{
    const bool minimal = !family || *family == QLatin1String("minimal");
    if (mode == QLatin1String("light"))
        return minimal ? QStringLiteral("light_minimal") : QStringLiteral("light");
    if (mode == QLatin1String("dark"))
        return minimal ? QStringLiteral("dark_minimal") : QStringLiteral("dark");
    return QStringLiteral("system");
}

} // namespace corvane
