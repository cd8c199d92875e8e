#pragma once

#include <QString>

namespace corvane {

// The two file facts the model loader checks before loading. Synchronous; any thread.
class Filesystem {
public:
    virtual ~Filesystem() = default;
    // True when a regular file exists at `path`.
    virtual bool fileExists(const QString &path) const = 0;
    // The file's size in bytes; 0 when it cannot be read.
    virtual qint64 fileSize(const QString &path) const = 0;
};

class DefaultFilesystem : public Filesystem {
public:
    bool fileExists(const QString &path) const override;
    qint64 fileSize(const QString &path) const override;
};

} // namespace corvane
