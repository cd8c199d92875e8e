#pragma once

#include "models/model_screen_states.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace corvane {

class ModelProviders;
namespace model_pieces {
class DownloadProgress;
}

// The onboarding step that picks and installs the first model. `nextStep` is called once the
// model is installed (or adopted from the models folder). UI thread only.
class ModelPickerStep : public QWidget {
    Q_OBJECT
public:
    ModelPickerStep(ModelProviders &models, std::function<void()> nextStep, QWidget *parent = nullptr);
    ~ModelPickerStep() override;

    ModelPickerStepState &state() { return m_state; }

private:
    void render();
    QString renderKey() const;

    ModelPickerStepState m_state;
    QVBoxLayout *m_layout;
    QString m_renderedKey;
    QPointer<model_pieces::DownloadProgress> m_progress;
};

} // namespace corvane
