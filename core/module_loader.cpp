/*
 * Opens a module library by trying two locations in turn, resolving one symbol, and gathering
 * every failure into one reason text.
 */
#include "core/module_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <dlfcn.h>

namespace corvane {

LoadedModule loadModule(const char *file, const char *entry)
{
    LoadedModule found;
    const QString programDir = QCoreApplication::applicationDirPath();
    const QStringList candidates{
        programDir + QLatin1Char('/') + QLatin1String(file),
        QDir::cleanPath(programDir + QStringLiteral("/../lib/corvane/") + QLatin1String(file)),
    };
    QStringList errors;
    for (const QString &path : candidates) {
        if (!QFile::exists(path))
            continue;
        // RTLD_NOW resolves all symbols at load, so a missing dependency fails here rather than at
        // first call. RTLD_LOCAL keeps its symbols from other libraries.
        void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            errors.append(QString::fromLocal8Bit(::dlerror()));
            continue;
        }
        found.entry = ::dlsym(handle, entry);
        // The first candidate that both loads and exports entry wins. The installed location is
        // tried only after the build location fails.
        if (found.entry)
            return found;
        errors.append(path + QStringLiteral(": no ") + QLatin1String(entry));
    }
    // When neither file exists, the file name is stripped from the joined paths, leaving the two
    // directories, e.g. "x.so is neither in /opt/bin/ nor in /opt/lib/corvane/".
    found.failure = errors.isEmpty() ? QLatin1String(file) + QStringLiteral(" is neither in ")
                                           + candidates.join(QStringLiteral(" nor in ")).remove(QLatin1String(file))
                                     : errors.join(QStringLiteral("; "));
    return found;
}

} // namespace corvane
