#pragma once

#include <QString>

#include <optional>

namespace corvane {

// The theme id an earlier settings layout stands for, from its "theme_family" (none when
// absent) and "theme_mode" values: the family counts as "minimal" when absent; mode "light"
// and "dark" pick that brightness of the family, any other mode gives "system".
QString legacyThemeId(const std::optional<QString> &family, const QString &mode);

} // namespace corvane
