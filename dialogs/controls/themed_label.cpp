/*
 * Supplies the current look's text colours by role, plus widgets that follow look changes.
 * ThemedLabel writes its role colour into its own palette and reapplies it on every PaletteChange;
 * with elide on, it paints itself as one line cut to its contents width. followLook attaches a
 * filter object, owned by the widget, that reruns a callback on PaletteChange. Divider paints the
 * border colour. Each reads currentColors at the time it is used.
 */
#include "dialogs/controls/themed_label.h"

#include "settings/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace corvane {

QColor textColor(TextRole role)
{
    const ThemeColors &c = currentColors();
    switch (role) {
    case TextRole::primary: return c.textPrimary;
    case TextRole::secondary: return c.textSecondary;
    case TextRole::tertiary: return c.textTertiary;
    case TextRole::hint: return c.textHint;
    }
    // Reached only when `role` holds a value outside the enum.
    return c.textPrimary;
}

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

ThemedLabel::ThemedLabel(const QString &text, TextRole role, int pixelSize, QFont::Weight weight, QWidget *parent)
    : QLabel(text, parent), m_role(role)
{
    QFont font = this->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    setFont(font);
    applyColor();
}

void ThemedLabel::setRole(TextRole role)
{
    m_role = role;
    applyColor();
}

void ThemedLabel::setElide(bool elide)
{
    m_elide = elide;
    // Eliding needs a single line, so word wrap goes off; the tooltip carries the full text only
    // while eliding.
    setWordWrap(false);
    setToolTip(elide ? text() : QString());
    updateGeometry();
    update();
}

QString ThemedLabel::shownText() const
{
    if (!m_elide)
        return text();
    const QRect area = contentsRect();
    return fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
}

QSize ThemedLabel::minimumSizeHint() const
{
    if (!m_elide)
        return QLabel::minimumSizeHint();
    // The minimum is three ellipsis widths wide, so a layout can squeeze the label to barely more
    // than its ellipsis.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

QSize ThemedLabel::sizeHint() const
{
    if (!m_elide)
        return QLabel::sizeHint();
    // Caps the natural width at 600 px, so a long text does not widen the layout past that; the
    // rest is elided.
    return {std::min(QLabel::sizeHint().width(), 600), QLabel::sizeHint().height()};
}

void ThemedLabel::paintEvent(QPaintEvent *event)
{
    if (!m_elide) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(textColor(m_role));
    painter.setFont(font());
    // Painted here instead of by QLabel so the cut text is what shows. TextSingleLine keeps line
    // breaks in the text from starting new lines.
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

void ThemedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColor();
}

void ThemedLabel::applyColor()
{
    // setPalette sends this widget a PaletteChange, which calls applyColor again; the flag stops
    // that recursion.
    if (m_applying)
        return;
    m_applying = true;
    // Through the palette, not a style sheet of its own: a widget with its own sheet gets a style
    // object of its own and is polished again whenever it moves, which made pages with many
    // labels slow to open. The application's sheet sets no label colour, so the palette's shows.
    const QColor color = textColor(m_role);
    // The palette is set when the colour differs, or when no palette has yet been set on this
    // widget, even if the inherited one already matches.
    if (palette().color(QPalette::WindowText) != color || !testAttribute(Qt::WA_SetPalette)) {
        QPalette p = palette();
        // Only the Active and Inactive groups change; the Disabled group keeps its existing
        // colour.
        for (auto group : {QPalette::Active, QPalette::Inactive})
            p.setColor(group, QPalette::WindowText, color);
        setPalette(p);
    }
    m_applying = false;
}

namespace {
// As a child of the widget it is destroyed with it, and its event filter goes with it.
class LookFollower : public QObject {
public:
    LookFollower(QWidget *widget, std::function<void()> apply) : QObject(widget), m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // m_running blocks re-entry if `apply` itself causes another PaletteChange on the widget.
        if (event->type() == QEvent::PaletteChange && !m_running) {
            m_running = true;
            m_apply();
            m_running = false;
        }
        // Returning false lets the widget still handle the event itself.
        return false;
    }

private:
    std::function<void()> m_apply;
    bool m_running = false;
};
} // namespace

void followLook(QWidget *widget, std::function<void()> apply)
{
    // Runs once now, because the follower reacts only to later palette changes.
    apply();
    new LookFollower(widget, std::move(apply));
}

Divider::Divider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentColors().border);
}

void Divider::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace corvane
