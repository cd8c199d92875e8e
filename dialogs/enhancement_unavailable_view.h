#pragma once

#include <QWidget>

#include <functional>

namespace corvane {

// Stands where the enhancement dialog will be until the enhancement subsystem provides it:
// says that enhancement is not available yet and offers the way back (the "Back" button or
// Escape). It never pretends to enhance anything. Takes focus when shown. UI thread only.
class EnhancementUnavailableView : public QWidget {
    Q_OBJECT
public:
    explicit EnhancementUnavailableView(std::function<void()> onBack, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void back();

    std::function<void()> m_onBack;
};

} // namespace corvane
