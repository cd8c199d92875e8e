#pragma once

#include <QWidget>

namespace corvane {

// The small floating "Enhance" button shown next to text selected in another application. It
// never takes the keyboard focus (the selection in the other application must survive the
// click) and keeps its rounded shape without a compositor. UI thread only.
class OverlayButton : public QWidget {
    Q_OBJECT
public:
    explicit OverlayButton(QWidget *parent = nullptr);

    // Dark or light look; `dark` follows the overlay's theme word.
    void setDark(bool dark);
    bool isDark() const { return m_dark; }
    // Shows the button just below and right of the point (global logical pixels), kept on the
    // screen that holds the point.
    void showNear(const QPoint &point);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_dark = false;
    bool m_hovered = false;
};

} // namespace corvane
