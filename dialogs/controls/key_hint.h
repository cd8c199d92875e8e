#pragma once

#include <QWidget>

#include <functional>

namespace corvane {

// A footer hint: a small rounded key chip with the key's text (medium weight) followed by a
// label, e.g. [Esc] Close. With an action it shows the pointing-hand cursor and runs the action
// on a click. Never takes focus. UI thread only.
class KeyHint : public QWidget {
public:
    KeyHint(const QString &key, const QString &label, std::function<void()> action = {},
            QWidget *parent = nullptr);

    const QString &key() const { return m_key; }
    const QString &label() const { return m_label; }
    bool hasAction() const { return static_cast<bool>(m_action); }
    void setAction(std::function<void()> action);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Draws a hint at `topLeft` for views that paint instead of using widgets; returns its width.
    static int paint(QPainter &painter, QPoint topLeft, int height, const QString &key, const QString &label,
                     bool hovered = false);
    static QSize sizeFor(const QString &key, const QString &label, int height);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_key;
    QString m_label;
    std::function<void()> m_action;
    bool m_hovered = false;
};

} // namespace corvane
