/*
 * Finds the built helper and the model-writing tool in the test binary directory, points
 * CORVANE_ENGINE at that helper, runs the writer to put a small model into a temporary directory,
 * and builds an installed-model record sized to that file.
 */
#include "engine_fixture.h"
#include "test_paths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>

namespace corvane::testing {

QString engineBinary()
{
    return (corvane::test::binDir() + QStringLiteral("/corvane-engine"));
}

QString testModelTool()
{
    return (corvane::test::binDir() + QStringLiteral("/make-test-model"));
}

bool engineAvailable()
{
    return QFileInfo(engineBinary()).isExecutable() && QFileInfo(testModelTool()).isExecutable();
}

void useBuiltEngine()
{
    // A CORVANE_ENGINE that is already set and non-empty wins, so a run can aim these tests at
    // some other helper.
    if (qEnvironmentVariableIsEmpty("CORVANE_ENGINE"))
        qputenv("CORVANE_ENGINE", engineBinary().toUtf8());
}

QString makeTestModel(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(testModelTool(), {QStringLiteral("--out"), path, QStringLiteral("--seed"), QStringLiteral("3")});
    // A writer that runs past two minutes, crashes or exits non-zero gives an empty path, and so
    // does one that exits cleanly without writing the file.
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return {};
    return QFileInfo(path).isFile() ? path : QString();
}

InstalledModel recordFor(const QString &path, const QString &modelId)
{
    InstalledModel record;
    record.modelId = modelId;
    record.installPath = path;
    record.installedAt = QDateTime::currentDateTimeUtc();
    record.lastVerifiedAt = record.installedAt;
    record.bytes = QFileInfo(path).size();
    record.sha256 = QStringLiteral("0").repeated(64);
    return record;
}

} // namespace corvane::testing
