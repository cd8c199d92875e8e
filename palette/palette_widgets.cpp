/*
 * Small widgets the palette builds its screens from: a 28-pixel icon button, a folder banner, an
 * empty state with the mascot, the manual enhance view, a placeholder view with optional action
 * buttons, and the brand mark with the program's name. Most widgets read the theme at paint time
 * through currentColors(), so a theme change reaches them on their next repaint. Clicks call
 * stored std::function callbacks or CommandPaletteScreenState methods, and a callback left empty
 * makes the click do nothing. The manual enhance view mirrors every edit into the state and reads
 * its error back from it in refresh().
 */
#include "palette/palette_widgets.h"

#include "dialogs/controls/action_button.h"
#include "dialogs/controls/icons.h"
#include "dialogs/controls/key_hint.h"
#include "palette/command_palette_state.h"
#include "pictures/pictures.h"
#include "settings/app_theme.h"
#include "settings/mascot.h"

#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {
// Sizes in logical pixels, like every other text size of the palette.
QLabel *label(const QString &text, int pixels, QFont::Weight weight, QWidget *parent)
{
    // The label's own font is copied, so the family stays the inherited one and only size and
    // weight change.
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    l->setFont(f);
    return l;
}

// Only the WindowText role of a copy of the palette changes, so the label's other roles stay
// inherited. Paint events call this so that text follows the current theme.
void setTextColor(QLabel *label, const QColor &color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}
} // namespace

// -----------------------------------------------------------------------------------------------

IconButton::IconButton(int icon, const QString &toolTip, std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_action(std::move(action))
{
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
    // With NoFocus, clicking the button leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(28, 28);
}

void IconButton::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = currentColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, c.hoverBackground);
    }
    // The icon is inset 6 pixels on every side, so the 28 by 28 button draws a 16 by 16 icon. It
    // brightens from tertiary to primary text colour while hovered.
    paintIcon(p, QRectF(rect()).adjusted(6, 6, -6, -6), static_cast<Icon>(m_icon),
              m_hovered ? c.textPrimary : c.textTertiary);
}

void IconButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must land inside the button, so pressing and then dragging off cancels the
    // action.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
        m_action();
}

void IconButton::enterEvent(QEnterEvent *)
{
    // Enter and leave only flip the hover flag and repaint; paintEvent draws the difference.
    m_hovered = true;
    update();
}

void IconButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

// -----------------------------------------------------------------------------------------------

namespace {
// The clickable back-folder-title group of a banner.
class BannerTitle : public QWidget {
public:
    BannerTitle(QLabel *title, std::function<void()> onClick, QWidget *parent)
        : QWidget(parent), m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        // The left margin of 34 + 26 = 60 pixels leaves room for the two icons paintEvent draws:
        // back at x 4 and folder at x 34, each 18 wide, so the folder ends at 52 and the title
        // starts at 60.
        row->setContentsMargins(34 + 26, 0, 0, 0);
        row->addWidget(title);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &c = currentColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Both icons are centred vertically. In the 40-pixel banner y is 20, so they span 11 to
        // 29.
        const int y = height() / 2;
        paintIcon(p, QRectF(4, y - 9, 18, 18), Icon::back, c.textSecondary);
        paintIcon(p, QRectF(34, y - 9, 18, 18), Icon::folder, c.accent);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // This fires on any left-button release the widget receives, without IconButton's check
        // that the point is inside.
        if (event->button() == Qt::LeftButton && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};
} // namespace

FolderBanner::FolderBanner(std::function<void()> onClose, std::function<void()> onRename,
                           std::function<void()> onDelete, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("folderBanner"));
    setFixedHeight(40);
    m_title = label(QString(), 15, QFont::DemiBold, this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(4);
    // Stretch 1 gives the title group all the spare width and pushes the rename and delete buttons
    // to the right end.
    row->addWidget(new BannerTitle(m_title, std::move(onClose), this), 1);
    m_rename = new IconButton(static_cast<int>(Icon::edit), QStringLiteral("Rename folder"), std::move(onRename), this);
    m_delete = new IconButton(static_cast<int>(Icon::trash), QStringLiteral("Delete folder"), std::move(onDelete), this);
    row->addWidget(m_rename);
    row->addWidget(m_delete);
}

void FolderBanner::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString FolderBanner::title() const
{
    return m_title->text();
}

void FolderBanner::setManageable(bool manageable)
{
    // Hidden buttons free their width for the title group.
    m_rename->setVisible(manageable);
    m_delete->setVisible(manageable);
}

void FolderBanner::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = currentColors();
    QPainter p(this);
    // Muted fill with a 1-pixel divider along the bottom edge.
    p.fillRect(rect(), c.surfaceMuted);
    p.setPen(c.border);
    p.drawLine(0, height() - 1, width(), height() - 1);
    // The title colour is set while painting, so it follows the current theme.
    setTextColor(m_title, c.textPrimary);
}

// -----------------------------------------------------------------------------------------------

PaletteEmptyState::PaletteEmptyState(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("paletteEmptyState"));
    m_title = label(QString(), 16, QFont::DemiBold, this);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setObjectName(QStringLiteral("emptyTitle"));
    m_hint = label(QString(), 13, QFont::Normal, this);
    m_hint->setAlignment(Qt::AlignHCenter);
    m_hint->setWordWrap(true);
    m_hint->setObjectName(QStringLiteral("emptyHint"));
    m_buddy = new Buddy(BuddyMood::neutral, 64, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 0, 40, 0);
    // The stretches above and below centre the mascot, title and hint vertically.
    column->addStretch(1);
    column->addWidget(m_buddy, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(m_title);
    column->addSpacing(4);
    column->addWidget(m_hint);
    column->addStretch(1);
}

void PaletteEmptyState::setContent(Mood mood, const QString &title, const QString &hint, std::function<void()> onClick)
{
    m_mood = mood;
    switch (mood) {
    case Mood::sleepy:
        m_buddy->setMood(BuddyMood::sleepy);
        break;
    case Mood::neutral:
        m_buddy->setMood(BuddyMood::neutral);
        break;
    case Mood::oops:
        m_buddy->setMood(BuddyMood::oops);
        break;
    }
    // The full title is kept so that every later resize elides from the original text rather than
    // from text that was already cut.
    m_fullTitle = title;
    elideTitle();
    m_hint->setText(hint);
    m_onClick = std::move(onClick);
    // The pointing cursor shows only when a click does something.
    setCursor(m_onClick ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QString PaletteEmptyState::title() const
{
    return m_fullTitle;
}

void PaletteEmptyState::elideTitle()
{
    // The title stays on one line, cut to the width the state has now.
    const QFontMetrics fm(m_title->font());
    // The width left after the 40-pixel margins on both sides, with a floor of 40. A 400-pixel
    // state gives 320 pixels, and a 60-pixel one still gets 40 pixels instead of a negative width.
    m_title->setText(fm.elidedText(m_fullTitle, Qt::ElideRight, std::max(40, width() - 80)));
    // The tooltip always carries the uncut title.
    m_title->setToolTip(m_fullTitle);
}

void PaletteEmptyState::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first; the title is then cut again to the new width.
    QWidget::resizeEvent(event);
    elideTitle();
}

QString PaletteEmptyState::hint() const
{
    return m_hint->text();
}

void PaletteEmptyState::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = currentColors();
    // Nothing is drawn here; painting only recolours the labels for the current theme.
    setTextColor(m_title, c.textPrimary);
    setTextColor(m_hint, c.textTertiary);
}

void PaletteEmptyState::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_onClick)
        m_onClick();
}

// -----------------------------------------------------------------------------------------------

namespace {
class BackLabel : public QWidget {
public:
    BackLabel(std::function<void()> onClick, QWidget *parent) : QWidget(parent), m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        // The icon is at x 2 and 16 wide, and the word starts at x 22 in the 48 pixels that
        // remain.
        setFixedSize(70, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &c = currentColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, QRectF(2, 6, 16, 16), Icon::back, c.textSecondary);
        p.setPen(c.textSecondary);
        p.drawText(QRect(22, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Back"));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

class Footer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &c = currentColors();
        QPainter p(this);
        p.setPen(c.border);
        // A 1-pixel divider along the top edge separates the key hints from the body.
        p.drawLine(0, 0, width(), 0);
    }
};
} // namespace

ManualEnhanceView::ManualEnhanceView(CommandPaletteScreenState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("manualEnhanceView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *body = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(16, 12, 16, 12);
    bodyColumn->setSpacing(8);

    auto *header = new QHBoxLayout;
    // The Back label and the Esc hint both call hideManualEnhanceInput.
    header->addWidget(new BackLabel([this] { m_state.hideManualEnhanceInput(); }, body));
    auto *title = label(QStringLiteral("Enhance Prompt"), 16, QFont::DemiBold, body);
    header->addSpacing(6);
    header->addWidget(title);
    header->addStretch(1);
    auto *copy = new ActionButton(Icon::copy, QStringLiteral("Copy Prompt"), ActionButton::Kind::text, body);
    // Clicking Copy leaves focus in the text input.
    copy->setFocusPolicy(Qt::NoFocus);
    // Copies what the editor shows now, read from the editor itself.
    connect(copy, &QAbstractButton::clicked, this, [this] { m_state.copyPromptToClipboard(m_input->toPlainText()); });
    header->addWidget(copy);
    bodyColumn->addLayout(header);

    m_input = new QPlainTextEdit(body);
    m_input->setObjectName(QStringLiteral("manualEnhanceInput"));
    m_input->setPlaceholderText(QStringLiteral("Type or paste your prompt here..."));
    m_input->setTabChangesFocus(true);
    // The text is filled in before textChanged is connected, so the initial text is not reported
    // back to the state as an edit.
    m_input->setPlainText(m_state.manualInputText());
    // Text handed in (a tray prompt, the text kept from before) is continued, not typed over.
    m_input->moveCursor(QTextCursor::End);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] { m_state.manualInputEdited(m_input->toPlainText()); });
    bodyColumn->addWidget(m_input, 1);

    m_error = label(QString(), 12, QFont::Normal, body);
    m_error->setObjectName(QStringLiteral("manualEnhanceError"));
    // The error colour is a fixed red, not taken from the theme.
    setTextColor(m_error, QColor(0xFF, 0x45, 0x3A));
    bodyColumn->addWidget(m_error);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_enhance = new ActionButton(Icon::enhancement, QStringLiteral("Enhance"), ActionButton::Kind::primary, body);
    m_enhance->setObjectName(QStringLiteral("manualEnhanceButton"));
    connect(m_enhance, &QAbstractButton::clicked, this, [this] { m_state.submitManualEnhancement(); });
    actions->addWidget(m_enhance);
    bodyColumn->addLayout(actions);
    column->addWidget(body, 1);

    auto *footer = new Footer(this);
    footer->setFixedHeight(36);
    auto *hints = new QHBoxLayout(footer);
    hints->setContentsMargins(14, 0, 14, 0);
    hints->setSpacing(14);
    hints->addWidget(new KeyHint(QStringLiteral("Esc"), QStringLiteral("Back"), [this] { m_state.hideManualEnhanceInput(); }, footer));
    // This hint has no callback; the editor's setTabChangesFocus already moves focus on Tab.
    hints->addWidget(new KeyHint(QStringLiteral("Tab"), QStringLiteral("Navigate"), {}, footer));
    hints->addStretch(1);
    hints->addWidget(new KeyHint(QStringLiteral("↵"), QStringLiteral("Enhance"), [this] { m_state.submitManualEnhancement(); }, footer));
    column->addWidget(footer);

    // The input and the button form one traversal group.
    setTabOrder(m_input, m_enhance);
    // Shows or hides the error line to match the state from the start.
    refresh();
}

void ManualEnhanceView::refresh()
{
    // With no error the line is hidden and its text emptied.
    const auto &error = m_state.manualInputError();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
}

void ManualEnhanceView::setText(const QString &text)
{
    // Returning early on equal text keeps the cursor where it is and avoids emitting textChanged,
    // which would feed manualInputEdited back into the state.
    if (m_input->toPlainText() == text)
        return;
    m_input->setPlainText(text);
    // New text is continued from its end, as in the constructor.
    QTextCursor cursor = m_input->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_input->setTextCursor(cursor);
}

void ManualEnhanceView::focusInput()
{
    m_input->setFocus(Qt::OtherFocusReason);
}

// -----------------------------------------------------------------------------------------------

PlaceholderView::PlaceholderView(const QString &title, const QString &message, std::function<void()> onClose,
                                 QWidget *parent, QList<Action> actions)
    : QWidget(parent), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("placeholderView"));
    // StrongFocus lets the view take focus, so Escape reaches keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    auto *header = new QHBoxLayout;
    header->addWidget(new BackLabel([this] {
        // The Back label and Escape both call the close callback, and both do nothing when it is
        // empty.
        if (m_onClose)
            m_onClose();
    }, this));
    header->addStretch(1);
    column->addLayout(header);
    column->addStretch(1);
    auto *heading = label(title, 19, QFont::DemiBold, this);
    heading->setAlignment(Qt::AlignHCenter);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    column->addWidget(heading);
    auto *text = label(message, 13, QFont::Normal, this);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("placeholderMessage"));
    column->addWidget(text);
    if (!actions.isEmpty()) {
        column->addSpacing(16);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        for (const Action &action : actions) {
            // Action buttons have no icon. Each one's run is connected to clicked, so the list
            // order is the row order.
            auto *button = new ActionButton(std::nullopt, action.label, ActionButton::Kind::secondary, this);
            connect(button, &QAbstractButton::clicked, this, action.run);
            row->addWidget(button);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    // Stretch 2 below against 1 above places the content above the centre.
    column->addStretch(2);
    // The message colour is taken once, at construction, from the theme current then.
    setTextColor(text, currentColors().textSecondary);
}

void PlaceholderView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_onClose) {
        m_onClose();
        return;
    }
    // Other keys are ignored so that they propagate to the parent.
    event->ignore();
}

void PlaceholderView::showEvent(QShowEvent *)
{
    // Focus is taken on the next event-loop pass, after the show has been processed, not inside
    // the show event.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// -----------------------------------------------------------------------------------------------

namespace {
// The program's mark at `pixels`, made once per size exactly as the SVG icon engine would make it,
// but without loading that engine (or Qt Svg): the sizes the footer uses were drawn when the
// program was built.
QPixmap brandMark(QSize pixels)
{
    // A function-local cache shared by all watermarks, keyed by pixel width and height. It lives
    // as long as the program, and each size is rendered once.
    static QHash<QPair<int, int>, QPixmap> made;
    const QPair<int, int> key(pixels.width(), pixels.height());
    if (const auto found = made.constFind(key); found != made.constEnd())
        return *found;
    // The picture is square with the smaller side. A 32 by 32 request renders at 32.
    const QPixmap pixmap = QPixmap::fromImage(svgPicture(QStringLiteral(":/assets/icons/corvane.svg"),
                                                         qMin(pixels.width(), pixels.height())));
    made.insert(key, pixmap);
    return pixmap;
}
} // namespace

BrandWatermark::BrandWatermark(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("brandWatermark"));
}

QSize BrandWatermark::sizeHint() const
{
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    // 16 for the mark, a 6-pixel gap (so the text starts at x 22), the text's advance, and 2 spare
    // pixels. The height is 20.
    return {16 + 6 + QFontMetrics(f).horizontalAdvance(QStringLiteral("Corvane")) + 2, 20};
}

void BrandWatermark::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = currentColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 16-pixel mark centred vertically; in a 20-pixel widget it starts at y 2.
    const QRect mark(0, (height() - 16) / 2, 16, 16);
    // The pixmap is requested in device pixels and drawn into the 16 by 16 logical rectangle, so
    // it stays sharp. At a ratio of 2 it is 32 by 32.
    p.drawPixmap(mark, brandMark(mark.size() * p.device()->devicePixelRatio()));
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(c.textTertiary);
    p.drawText(QRect(22, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Corvane"));
}

} // namespace corvane
