#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace corvane::test {

// The test sources carry no build or checkout path: ctest hands both in through the environment,
// so one compiled object serves every checkout and build folder (and the compiler cache can
// share it between them).

// Where the build puts the programs the tests start.
inline QString binDir()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_BIN_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // Run by hand: the test programs sit beside the programs they start.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// The data folder beside the running test's sources.
inline QString dataDir()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_TEST_DATA_DIR");
    if (fromEnvironment.isEmpty())
        qFatal("CORVANE_TEST_DATA_DIR is not set; run the tests through ctest");
    return fromEnvironment;
}

} // namespace corvane::test
