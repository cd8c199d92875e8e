#pragma once

#include "settings/app_theme_option.h"

#include <QTest>

// Readable QCOMPARE failures for theme options: their stored id.
namespace QTest {
template <>
inline char *toString(const corvane::AppThemeOption &option)
{
    return qstrdup(corvane::id(option).toUtf8().constData());
}
} // namespace QTest
