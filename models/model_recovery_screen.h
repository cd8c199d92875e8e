#pragma once

#include "models/model_screen_states.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class ModelProviders;

// The full-window screen shown while `recoveryStateProvider` holds a recovery state: the
// installed model's file is missing or has the wrong size. "Retry" (or Enter anywhere) downloads
// that model again; "Pick a different model" lists the catalogue. Once a model is installed the
// screen clears the recovery state, which is the root routing's cue to leave it; recovered() is
// emitted then too. It draws nothing while there is no recovery state. UI thread only.
class ModelRecoveryScreen : public QWidget {
    Q_OBJECT
public:
    explicit ModelRecoveryScreen(ModelProviders &models, QWidget *parent = nullptr);

    ModelRecoveryScreenState &state() { return m_state; }

signals:
    // The recovery state was cleared: a working model is installed.
    void recovered();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void render();

    ModelRecoveryScreenState m_state;
    QWidget *m_content;
    QVBoxLayout *m_layout;
    ModelRecoveryScreenState::View m_renderedView = ModelRecoveryScreenState::View::none;
    QString m_renderedKey;
    QPointer<QAbstractButton> m_retry;
    bool m_firstShow = true;
    bool m_hadRecovery = false;
};

} // namespace corvane
