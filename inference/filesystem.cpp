/*
 * Answers the loader's two file questions through QFileInfo, reading the file system afresh each
 * call.
 */
#include "inference/filesystem.h"

#include <QFileInfo>

namespace corvane {

bool DefaultFilesystem::fileExists(const QString &path) const
{
    return QFileInfo(path).isFile();
}

qint64 DefaultFilesystem::fileSize(const QString &path) const
{
    return QFileInfo(path).size();
}

} // namespace corvane
