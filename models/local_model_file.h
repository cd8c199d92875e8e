#pragma once

#include "core/installed_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class ModelProviders;

// A GGUF file the user already has, made ready to be the installed model: either copied into the
// models folder (as "<id>.gguf", through a ".partial" file, hashed while it is copied) or taken
// where it is (hashed in place). The id is "local-" and the file's name, made safe for a file
// name. Throws AppException with a user message when the file is missing, unreadable, not a GGUF
// file, or cannot be copied. Runs the file work on a worker thread.
QCoro::Task<InstalledModel> prepareLocalModelFile(QString path, bool copyIntoModels, QString modelsDir);

// The model id a local file is recorded under.
QString localModelId(const QString &path);

// "Use a model file on this computer": choose a .gguf, copy it into the models folder or use it
// where it is, check it by loading it in the engine helper, then record it as the installed model
// (the picker then moves on, as after a download). Errors are shown in the widget. UI thread only.
class LocalModelFileChooser : public QWidget {
    Q_OBJECT
public:
    explicit LocalModelFileChooser(ModelProviders &models, QWidget *parent = nullptr);

    // The same as choosing `path` in the file dialog and then a way to use it; completes once the
    // file is installed or refused (the outcome is shown).
    QCoro::Task<bool> useFile(QString path, bool copyIntoModels);
    QString statusText() const;

signals:
    void installed();

private:
    void chooseFile();
    void showChoice(const QString &path);
    void showStatus(const QString &text, bool error);

    ModelProviders &m_models;
    QPushButton *m_open;
    QWidget *m_choice;
    QLabel *m_chosenName;
    QLabel *m_status;
    QString m_chosenPath;
    bool m_busy = false;
};

} // namespace corvane
