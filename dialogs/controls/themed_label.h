#pragma once

#include <QColor>
#include <QLabel>

#include <functional>

namespace corvane {

// Text colours of the look, by role.
enum class TextRole { primary, secondary, tertiary, hint };
QColor textColor(TextRole role);

// A label drawn in one text role of the current look, at a fixed pixel size and weight; follows
// look changes. With elide on, it stays on one line and cuts the text with an ellipsis at the
// width the layout gives it (the full text is the tooltip).
class ThemedLabel : public QLabel {
public:
    ThemedLabel(const QString &text, TextRole role, int pixelSize, QFont::Weight weight = QFont::Normal,
                QWidget *parent = nullptr);

    void setRole(TextRole role);
    void setElide(bool elide);
    bool elides() const { return m_elide; }
    // The text as drawn (after eliding), for tests and accessibility.
    QString shownText() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColor();

    TextRole m_role;
    bool m_elide = false;
    bool m_applying = false;
};

// Runs `apply` now and again whenever the look changes (the widget gets a PaletteChange when
// the look is applied). For widgets whose colours live in a style sheet of their own.
void followLook(QWidget *widget, std::function<void()> apply);

// A one-pixel line in the look's border colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};

// rgba(...) text of a colour for style sheets.
QString cssColor(const QColor &color);

} // namespace corvane
