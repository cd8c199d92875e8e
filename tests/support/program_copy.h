#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace corvane::testing {

// What a copy of the running test program printed when run from a folder of its own with
// "--alone": modules the program looks for beside itself are not there, so the copy shows how
// the program behaves when one is missing.
struct AloneRun {
    bool finished = false;
    QString said;   // standard output
    QString logged; // standard error
};

inline AloneRun runCopyAlone()
{
    AloneRun run;
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy)
        || !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return run;
    QProcess alone;
    alone.start(copy, {QStringLiteral("--alone")});
    run.finished = alone.waitForFinished(60000);
    run.said = QString::fromUtf8(alone.readAllStandardOutput());
    run.logged = QString::fromUtf8(alone.readAllStandardError());
    return run;
}

} // namespace corvane::testing
