/*
 * Draws a rounded chip with the folder icon and a name, both as a widget and through the static
 * sizeFor and paint for views that draw their own rows. The widget's sizeHint and paintEvent
 * forward to those statics with the stored name and text size, so both paths share one measurement
 * and one drawing. Colours are read from the current look on every paint. FolderChip only keeps a
 * folder record beside the name it passes up.
 */
#include "dialogs/controls/folder_chip.h"

#include "dialogs/controls/icons.h"
#include "settings/app_theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace corvane {

namespace {
constexpr int kPaddingH = 7;
constexpr int kPaddingV = 3;
constexpr int kGap = 4;
// Caps the name's share of the natural width; a longer name is then elided by paint even at the
// natural size.
constexpr int kMaxNameWidth = 220;

QFont chipFont(int textSize)
{
    QFont font = QApplication::font();
    font.setPixelSize(textSize);
    font.setWeight(QFont::Medium);
    return font;
}
} // namespace

FolderNameChip::FolderNameChip(const QString &name, int textSize, QWidget *parent)
    : QWidget(parent), m_name(name), m_textSize(textSize)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setToolTip(name);
}

void FolderNameChip::setName(const QString &name)
{
    m_name = name;
    setToolTip(name);
    updateGeometry();
    update();
}

QSize FolderNameChip::sizeFor(const QString &name, int textSize)
{
    const QFontMetrics metrics(chipFont(textSize));
    const int iconSize = textSize + 2;
    // Worked example: textSize 11 gives a 13 px icon, and a 300 px name is capped to 220, so the
    // width is 14 + 13 + 4 + 220 + 1 = 252. The height is the larger of 13 and the font height,
    // plus 6.
    const int nameWidth = std::min(kMaxNameWidth, metrics.horizontalAdvance(name));
    return {2 * kPaddingH + iconSize + kGap + nameWidth + 1,
            std::max(iconSize, metrics.height()) + 2 * kPaddingV};
}

void FolderNameChip::paint(QPainter &painter, const QRect &rect, const QString &name, int textSize)
{
    const ThemeColors &c = currentColors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A radius of half the height makes both ends fully round, whatever the chip's height.
    const qreal radius = rect.height() / 2.0;
    painter.setPen(QPen(c.border, 1));
    painter.setBrush(c.surfaceMuted);
    // The half-pixel inset keeps the one-pixel antialiased outline inside `rect` and on whole
    // pixels.
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const int iconSize = textSize + 2;
    const QRect iconRect(rect.left() + kPaddingH, rect.top() + (rect.height() - iconSize) / 2, iconSize, iconSize);
    paintIcon(painter, iconRect, Icon::folder, c.textSecondary);
    const QFont font = chipFont(textSize);
    painter.setFont(font);
    painter.setPen(c.textSecondary);
    // The text area runs from just past the icon and gap to the right padding, and elidedText cuts
    // the name to that width.
    const QRect textRect(iconRect.right() + 1 + kGap, rect.top(), rect.right() - kPaddingH - iconRect.right() - kGap + 1,
                         rect.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(name, Qt::ElideRight, textRect.width()));
    painter.restore();
}

QSize FolderNameChip::sizeHint() const
{
    return sizeFor(m_name, m_textSize);
}

QSize FolderNameChip::minimumSizeHint() const
{
    const QSize natural = sizeHint();
    // Lets a layout squeeze the chip down to padding, icon, gap and 24 px of name. With textSize
    // 11 that is 14 + 13 + 4 + 24 = 55, or the natural width if it is smaller.
    return {std::min(natural.width(), 2 * kPaddingH + m_textSize + 2 + kGap + 24), natural.height()};
}

void FolderNameChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_name, m_textSize);
}

void FolderNameChip::changeEvent(QEvent *event)
{
    // Colours come from currentColors at paint time, so a look change needs only a repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

FolderChip::FolderChip(const Folder &folder, int textSize, QWidget *parent)
    : FolderNameChip(folder.name(), textSize, parent), m_folder(folder)
{
}

} // namespace corvane
