#pragma once

#include "library/file_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace corvane {

// The program's file dialogs: QFileDialog, window-modal over the given window, starting in the
// user's home folder. UI thread only; the window is not owned (may be null).
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget *window = nullptr) : m_window(window) {}

    QCoro::Task<QString> chooseSaveFile(QString title, QString fileName, QString extension) override;
    QCoro::Task<QString> chooseOpenFile(QString title, QString extension) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace corvane
