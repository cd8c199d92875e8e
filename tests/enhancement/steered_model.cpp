/*
 * Runs the external tool from testModelTool() to write a model with seed 3 at dir/name, adding
 * `--steer reply` only for a non-empty reply. A path comes back only when the tool exits normally
 * with code 0 inside 120 s and the file is there.
 */
#include "steered_model.h"

#include "../inference/engine_fixture.h"

#include <QFileInfo>
#include <QProcess>

namespace corvane::testing {

QString makeSteeredModel(const QTemporaryDir &dir, const QString &name, const QString &reply)
{
    const QString path = dir.filePath(name);
    QStringList arguments{QStringLiteral("--out"), path, QStringLiteral("--seed"), QStringLiteral("3")};
    if (!reply.isEmpty())
        arguments << QStringLiteral("--steer") << reply;
    QProcess tool;
    // The tool's stderr goes straight to the test's stderr, so a failed run shows its reason.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(testModelTool(), arguments);
    // A timeout, a crash or a nonzero exit all give an empty path, which callers treat as failure.
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return {};
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace corvane::testing
