#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace corvane {

// The platform's file-save and file-open dialogs, behind an interface so tests can answer them.
// UI thread only. Each call resolves once the user has answered: the chosen absolute path, or an
// empty string when the dialog was cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // Save dialog proposing fileName; the chosen file may exist (the caller overwrites it).
    // extension without the dot, e.g. "md".
    virtual QCoro::Task<QString> chooseSaveFile(QString title, QString fileName, QString extension) = 0;
    // Open dialog for one existing file.
    virtual QCoro::Task<QString> chooseOpenFile(QString title, QString extension) = 0;
};

} // namespace corvane
