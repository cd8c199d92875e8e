#pragma once

#include "models/model_screen_states.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace corvane {

class ModelProviders;
namespace model_pieces {
class DownloadProgress;
}

// The Settings block listing every catalogue model with the active one marked; "Use this model"
// re-picks (downloads, then swaps the running model). Also the recovery screen's progress view.
// This is the entry point for re-picking from Settings. UI thread only.
class ModelManagementSection : public QWidget {
    Q_OBJECT
public:
    explicit ModelManagementSection(ModelProviders &models, QWidget *parent = nullptr);

private:
    void render();
    QString renderKey() const;

    ModelScreenSource m_source;
    QVBoxLayout *m_layout;
    QString m_renderedKey;
    QPointer<model_pieces::DownloadProgress> m_progress;
};

} // namespace corvane
