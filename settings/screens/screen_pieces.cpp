/*
 * Builds the shared pieces of the settings screens: a toggle switch, section headers,
 * label-and-control rows, a theme dropdown, the brand icon, and a title bar and footer. The
 * painted pieces look up theme colours when they paint and repaint on a palette change, so they
 * follow a change of look without being rebuilt. The dropdown instead rebuilds its style sheet
 * through applyStyle. The title bar and footer are both EdgeBar strips, one lined along its bottom
 * and the other along its top, and each keeps its close callback inside its button or key hint.
 */
#include "settings/screens/screen_pieces.h"

#include "dialogs/controls/action_button.h"
#include "dialogs/controls/key_hint.h"
#include "dialogs/controls/themed_label.h"
#include "pictures/pictures.h"
#include "settings/app_theme.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace corvane::screen_pieces {

namespace {
// Heights in pixels; the bars are fixed to them with setFixedHeight, so layouts never stretch
// them.
constexpr int titleBarHeight = 48;
constexpr int footerHeight = 36;
constexpr int dropdownHeight = 28;
constexpr int dropdownRadius = 6;

// A strip that draws a one-pixel line along its top or bottom edge in a colour role.
class EdgeBar : public QWidget {
public:
    // `role` points at a ThemeColors member and is read from currentColors() on every paint, so no
    // colour is stored that could go stale after a look change.
    EdgeBar(bool lineAtTop, QColor ThemeColors::*role, QWidget *parent)
        : QWidget(parent), m_top(lineAtTop), m_role(role)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(currentColors().*m_role);
        // The bottom line sits on the last visible row, so a 48-pixel title bar draws at y 47.
        const int y = m_top ? 0 : height() - 1;
        p.drawLine(0, y, width(), y);
    }
    void changeEvent(QEvent *event) override
    {
        // Colours are read at paint time, so a palette change only needs a repaint.
        if (event->type() == QEvent::PaletteChange)
            update();
        QWidget::changeEvent(event);
    }

private:
    bool m_top;
    QColor ThemeColors::*m_role;
};

// Draws an icon at 18 by 18 in the secondary text colour, repainting on a palette change the same
// way EdgeBar does.
class IconLabel : public QWidget {
public:
    IconLabel(Icon icon, QWidget *parent) : QWidget(parent), m_icon(icon) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, QRectF(rect()), m_icon, currentColors().textSecondary);
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            update();
        QWidget::changeEvent(event);
    }

private:
    Icon m_icon;
};
} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Fixed to its own size hint, so layouts can neither stretch nor squeeze the track.
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = currentColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    // The 4-pixel inset leaves room for the focus ring drawn at a 1-pixel inset. The knob is 4
    // smaller than the track's height and sits 2 pixels in from one end: with a 16-high track it
    // is 12 across, at left()+2 when off and right()-14 when on.
    const QRectF track = QRectF(rect()).adjusted(4, 4, -4, -4);
    const qreal radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? c.accent : c.border);
    p.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    // Off, a knob in the surface colour all but vanishes on the darkest looks' track.
    p.setBrush(isChecked() ? c.surface : c.textTertiary);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    // The ring is drawn only while the switch has focus and is enabled.
    if (hasFocus() && isEnabled()) {
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c.accent, 2));
        p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

void ToggleSwitch::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

ThemedLabel *sectionHeader(const QString &title, QWidget *parent)
{
    auto *header = new ThemedLabel(title, TextRole::tertiary, 11, QFont::DemiBold, parent);
    QFont f = header->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    header->setFont(f);
    // The object name carries the title, so a given header can be found by name.
    header->setObjectName(QStringLiteral("sectionHeader_") + title);
    return header;
}

QWidget *settingsRow(const QString &label, QWidget *control, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    auto *text = new ThemedLabel(label, TextRole::primary, 13, QFont::Normal, row);
    line->addWidget(text, 1);
    // Reparenting hands ownership of the control to the row. Because the label takes stretch 1,
    // the control is pushed to the right edge.
    control->setParent(row);
    line->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

QWidget *aboutRow(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->addWidget(new ThemedLabel(label, TextRole::primary, 13, QFont::Normal, row), 1);
    auto *shown = new ThemedLabel(value, TextRole::tertiary, 13, QFont::Normal, row);
    shown->setObjectName(QStringLiteral("aboutValue_") + label);
    // Lets the user select and copy the shown value.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    line->addWidget(shown, 0, Qt::AlignRight);
    return row;
}

ThemeDropdown::ThemeDropdown(AppThemeOption current, std::function<void(AppThemeOption)> chosen, QWidget *parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("themeDropdown"));
    setFixedHeight(dropdownHeight);
    setCursor(Qt::PointingHandCursor);
    // Styled items, so the menu's rows take the style sheet's colours.
    setItemDelegate(new QStyledItemDelegate(this));
    // Each item's data holds its option, so setCurrent and current map through findData and
    // currentData rather than item positions.
    for (AppThemeOption option : appThemeOption::all)
        addItem(label(option), QVariant::fromValue(option));
    setCurrent(current);
    // `activated` fires only on a user's choice, so calling setCurrent from outside never calls
    // `chosen`. A null `chosen` is ignored.
    connect(this, &QComboBox::activated, this, [this, chosen = std::move(chosen)](int index) {
        if (chosen)
            chosen(itemData(index).value<AppThemeOption>());
    });
    // The style sheet comes from applyStyle using the current colours; the dropdown hands it to
    // followLook rather than styling once here.
    followLook(this, [this] { applyStyle(); });
}

void ThemeDropdown::setCurrent(AppThemeOption option)
{
    const int index = findData(QVariant::fromValue(option));
    // An unlisted option gives -1 and leaves the selection as it is. Skipping an unchanged index
    // avoids a needless change signal.
    if (index >= 0 && index != currentIndex())
        setCurrentIndex(index);
}

AppThemeOption ThemeDropdown::current() const
{
    return currentData().value<AppThemeOption>();
}

void ThemeDropdown::applyStyle()
{
    const ThemeColors &c = currentColors();
    // %4 (primary text) is used both in the box and in its menu. The chained arg calls fill the
    // markers in order: %1 and %2, then the radius %3, then %4 to %7.
    setStyleSheet(QStringLiteral("QComboBox { background-color: %1; border: 1px solid %2; border-radius: %3px;"
                                 " padding: 0 10px; color: %4; font-size: 12px; min-width: 120px; }"
                                 "QComboBox:focus { border-color: %5; }"
                                 "QComboBox::drop-down { border: none; width: 18px; }"
                                 "QComboBox QAbstractItemView { background-color: %6; color: %4; border: 1px solid %2;"
                                 " selection-background-color: %7; selection-color: %4; outline: 0; font-size: 12px; }")
                      .arg(cssColor(c.buttonBackground), cssColor(c.buttonBorder))
                      .arg(dropdownRadius)
                      .arg(cssColor(c.textPrimary), cssColor(c.accent), cssColor(c.surface),
                           cssColor(c.hoverBackground)));
}

BrandIcon::BrandIcon(int size, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("brandIcon"));
    setFixedSize(size, size);
}

void BrandIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn when the program was built at the header's sizes (Qt's icon engine would load Qt Svg).
    const qreal ratio = devicePixelRatioF();
    // The size is asked for in device pixels: a 64-pixel icon at ratio 2 requests 128.
    // setDevicePixelRatio then makes it draw at 64 logical pixels.
    QPixmap picture = QPixmap::fromImage(
        svgPicture(QStringLiteral(":/assets/icons/corvane.svg"), qRound(qMin(width(), height()) * ratio)));
    picture.setDevicePixelRatio(ratio);
    // If the picture could not be made, an info icon inset by 8 pixels is drawn instead.
    if (picture.isNull()) {
        paintIcon(p, QRectF(rect()).adjusted(8, 8, -8, -8), Icon::info, currentColors().textTertiary);
        return;
    }
    QPainterPath clip;
    // Corners are rounded by 22% of each side, about 14 pixels on a 64-pixel icon.
    clip.addRoundedRect(QRectF(rect()), width() * 0.22, height() * 0.22);
    p.setClipPath(clip);
    p.drawPixmap(rect(), picture);
}

QWidget *titleBar(Icon icon, const QString &title, std::function<void()> onClose, QWidget *parent)
{
    // Its line runs along the bottom edge in the border colour.
    auto *bar = new EdgeBar(false, &ThemeColors::border, parent);
    bar->setObjectName(QStringLiteral("screenTitleBar"));
    bar->setFixedHeight(titleBarHeight);
    auto *line = new QHBoxLayout(bar);
    line->setContentsMargins(16, 0, 10, 0);
    line->setSpacing(8);
    line->addWidget(new IconLabel(icon, bar));
    line->addWidget(new ThemedLabel(title, TextRole::primary, 15, QFont::DemiBold, bar));
    line->addStretch(1);
    auto *close = new ActionButton(Icon::close, QString(), ActionButton::Kind::text, bar);
    close->setObjectName(QStringLiteral("screenCloseButton"));
    close->setToolTip(QStringLiteral("Close (Esc)"));
    // Escape closes; Tab goes to the page's own controls.
    close->setFocusPolicy(Qt::NoFocus);
    // The callback is moved into the lambda, and `bar` is the connection's context, so the
    // connection is dropped when the bar is destroyed. A null callback is ignored.
    QObject::connect(close, &QAbstractButton::clicked, bar, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    line->addWidget(close);
    return bar;
}

QWidget *closeFooter(std::function<void()> onClose, QWidget *parent)
{
    // Its line runs along the top edge in the selected-background colour.
    auto *bar = new EdgeBar(true, &ThemeColors::selectedBackground, parent);
    bar->setObjectName(QStringLiteral("screenFooter"));
    bar->setFixedHeight(footerHeight);
    auto *line = new QHBoxLayout(bar);
    line->setContentsMargins(16, 0, 16, 0);
    line->addStretch(1);
    // The Esc hint is given the close callback.
    line->addWidget(new KeyHint(QStringLiteral("Esc"), QStringLiteral("Close"), std::move(onClose), bar));
    return bar;
}

} // namespace corvane::screen_pieces
