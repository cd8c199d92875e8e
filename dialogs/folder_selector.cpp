/*
 * Implements a folder name field with a suggestion list. Typing caps the text at kMaxGraphemes
 * grapheme clusters and reports the trimmed name (none when blank) to onChanged. It also filters
 * the known folder names by case-insensitive substring into at most kMaxSuggestions rows. The rows
 * are painted by FolderSuggestionList, which is parented to the field's window rather than to the
 * selector, so it can overlap widgets outside the selector. placeList puts the list below the
 * field, or above it when there is no room. An event filter on the field keeps the list in step
 * with the field's focus, size and position. m_cutting keeps text set by the code itself from
 * re-entering onTextChanged.
 */
#include "dialogs/folder_selector.h"

#include "dialogs/controls/icons.h"
#include "dialogs/controls/keys.h"
#include "dialogs/controls/themed_label.h"
#include "settings/app_theme.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kRowHeight = 32;
constexpr int kListPadding = 4;
constexpr int kRowRadius = 6;
constexpr int kIconSize = 15;

// The first `limit` grapheme clusters of the text, or none when it has no more than that.
std::optional<QString> cutToGraphemes(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
        // The loop stops at the limit-th boundary. With limit 3, "abcd" ends at position 3 and
        // returns "abc", while "abc" ends at its own length and returns none. A cluster made of
        // several code units counts once.
        if (count == limit) {
            const qsizetype end = finder.position();
            if (end < text.size())
                return text.left(end);
            return std::nullopt;
        }
    }
    return std::nullopt;
}
} // namespace

// The suggestion rows, painted; a click on a row selects it. Lies over the dialog's window.
class FolderSuggestionList : public QWidget {
public:
    // The list is a child of the given window, not of the selector, which is why the selector
    // deletes it explicitly.
    FolderSuggestionList(QWidget *window, std::function<void(int)> onPick) : QWidget(window), m_onPick(std::move(onPick))
    {
        setObjectName(QStringLiteral("folderSuggestions"));
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
    }

    void setRows(QStringList rows)
    {
        m_rows = std::move(rows);
        m_hovered = -1;
        update();
    }
    // Rows plus padding at the top and bottom; three rows give 3 * 32 + 2 * 4 = 104 pixels.
    int heightFor(int rows) const { return rows * kRowHeight + 2 * kListPadding; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &c = currentColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-pixel inset keeps the one-pixel border inside the widget's bounds instead of
        // half clipped.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(box, c.surfaceRaised);
        painter.setPen(QPen(c.border, 1));
        painter.drawPath(box);
        QFont font = this->font();
        font.setPixelSize(13);
        painter.setFont(font);
        for (int i = 0; i < m_rows.size(); ++i) {
            const QRect row = rowRect(i);
            if (i == m_hovered) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(c.surfaceMuted);
                painter.drawRoundedRect(QRectF(row), kRowRadius, kRowRadius);
            }
            // The icon sits 10 pixels in and is centred vertically. The text starts 8 pixels after
            // the icon, stops 10 before the right edge, and is elided on the right when it is too
            // wide.
            const QRect icon(row.left() + 10, row.center().y() - kIconSize / 2, kIconSize, kIconSize);
            paintIcon(painter, icon, Icon::folder, c.textSecondary);
            painter.setPen(c.textPrimary);
            const QRect text = row.adjusted(10 + kIconSize + 8, 0, -10, 0);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(m_rows[i], Qt::ElideRight, text.width()));
        }
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const int row = rowAt(event->position().toPoint());
        if (row != m_hovered) {
            m_hovered = row;
            update();
        }
    }

    void leaveEvent(QEvent *) override
    {
        m_hovered = -1;
        update();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        const int row = rowAt(event->position().toPoint());
        // Only left clicks on a row pick. Clicks in the padding around the rows do nothing.
        if (event->button() == Qt::LeftButton && row >= 0)
            m_onPick(row);
    }

    void changeEvent(QEvent *event) override
    {
        // Colours are read from currentColors on every paint, so a palette change only needs a
        // repaint.
        if (event->type() == QEvent::PaletteChange)
            update();
        QWidget::changeEvent(event);
    }

private:
    QRect rowRect(int index) const
    {
        // Rows stack from the top padding, each kRowHeight high and as wide as the list minus the
        // padding on both sides.
        return QRect(kListPadding, kListPadding + index * kRowHeight, width() - 2 * kListPadding, kRowHeight);
    }
    int rowAt(QPoint point) const
    {
        for (int i = 0; i < m_rows.size(); ++i)
            if (rowRect(i).contains(point))
                return i;
        return -1;
    }

    QStringList m_rows;
    int m_hovered = -1;
    std::function<void(int)> m_onPick;
};

FolderSelector::FolderSelector(std::optional<QString> initial, std::function<void(std::optional<QString>)> onChanged,
                               QStringList folderNames, QWidget *parent)
    : QWidget(parent), m_onChanged(std::move(onChanged)), m_names(std::move(folderNames))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("folderField"));
    m_field->setPlaceholderText(tr("No folder (Uncategorised)"));
    // The folder icon already sits in the field's left padding; the text follows it closely.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { padding-left: 2px; padding-right: 2px; }"));
    m_folderIcon = m_field->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clear = m_field->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clear->setToolTip(tr("Clear folder"));
    m_clear->setObjectName(QStringLiteral("clearFolder"));
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, &FolderSelector::clear);
    layout->addWidget(m_field);
    followLook(this, [this] { refreshIcons(); });

    // Taken before the change handler is connected: the initial name is not a change.
    if (initial) {
        m_field->setText(*initial);
        // The clear action shows only for a non-blank name, so a whitespace-only initial name
        // keeps it hidden.
        m_clear->setVisible(!initial->trimmed().isEmpty());
    }
    connect(m_field, &QLineEdit::textChanged, this, &FolderSelector::onTextChanged);
    // Enter closes the list and reports the current name again, even if it has not changed.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        hideList();
        report();
    });
    // The filter watches focus, size and position changes on the field itself.
    m_field->installEventFilter(this);
}

FolderSelector::~FolderSelector()
{
    // The list belongs to the window, so it would otherwise outlive the selector. Through QPointer
    // this deletes nothing if the window already destroyed the list.
    delete m_list.data();
}

void FolderSelector::setFolderNames(QStringList names)
{
    m_names = std::move(names);
}

QString FolderSelector::text() const
{
    return m_field->text();
}

std::optional<QString> FolderSelector::currentName() const
{
    const QString trimmed = m_field->text().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool FolderSelector::suggestionsVisible() const
{
    return m_list && m_list->isVisible();
}

QWidget *FolderSelector::suggestionList() const
{
    return m_list;
}

void FolderSelector::onTextChanged(const QString &text)
{
    // Text set by this class itself is ignored here. Each place that sets it reports on its own.
    if (m_cutting)
        return;
    // Over-long text, whether typed or pasted, is cut back to kMaxGraphemes clusters. The cursor
    // moves to the end of the cut text, and the guard stops the nested textChanged from running
    // this method again.
    if (auto cut = cutToGraphemes(text, kMaxGraphemes)) {
        m_cutting = true;
        m_field->setText(*cut);
        m_field->setCursorPosition(int(cut->size()));
        m_cutting = false;
    }
    const QString trimmed = m_field->text().trimmed();
    m_clear->setVisible(!trimmed.isEmpty());
    report();
    updateSuggestions(trimmed);
}

void FolderSelector::updateSuggestions(const QString &trimmed)
{
    const QString query = trimmed.toLower();
    m_suggestions.clear();
    if (query.isEmpty()) {
        hideList();
        return;
    }
    // Matches keep the order of m_names and may fall anywhere in a name, so "wo" matches both
    // "Work" and "Homework".
    for (const QString &name : std::as_const(m_names)) {
        if (name.toLower().contains(query)) {
            m_suggestions.append(name);
            if (m_suggestions.size() == kMaxSuggestions)
                break;
        }
    }
    if (m_suggestions.isEmpty())
        hideList();
    else
        showList();
}

void FolderSelector::showList()
{
    // The list lies over the window the field is in now; a field moved to another window (or
    // first given text before it had one) gets a new list there.
    if (m_list && m_list->parentWidget() != window())
        delete m_list.data();
    if (!m_list)
        m_list = new FolderSuggestionList(window(), [this](int row) { selectSuggestion(row); });
    m_list->setRows(m_suggestions);
    placeList();
    m_list->raise();
    m_list->show();
}

void FolderSelector::placeList()
{
    if (!m_list)
        return;
    QWidget *host = m_list->parentWidget();
    const int height = m_list->heightFor(int(m_suggestions.size()));
    // The position is computed in the coordinates of the list's parent, kListGap pixels below the
    // field's bottom edge.
    const QPoint below = m_field->mapTo(host, QPoint(0, m_field->height() + kListGap));
    int y = below.y();
    // In the small palette window the field sits near the bottom; a list that would be cut off
    // opens upwards instead.
    if (y + height > host->height()) {
        const int above = m_field->mapTo(host, QPoint(0, 0)).y() - kListGap - height;
        // If there is no room above either, the list stays below even though it will be cut off.
        if (above >= 0)
            y = above;
    }
    // The list always matches the field's width and lines up with its left edge.
    m_list->setGeometry(below.x(), y, m_field->width(), height);
}

void FolderSelector::hideEvent(QHideEvent *event)
{
    // The list is not a child of the selector, so without this it would stay visible over the
    // window after the selector is hidden.
    hideList();
    QWidget::hideEvent(event);
}

void FolderSelector::hideList()
{
    if (m_list)
        m_list->hide();
}

void FolderSelector::selectSuggestion(int index)
{
    if (index < 0 || index >= m_suggestions.size())
        return;
    const QString name = m_suggestions[index];
    // The guard stops onTextChanged from running, since it would otherwise search for the picked
    // name and reopen the list. Instead, the single report further down follows after the list is
    // closed.
    m_cutting = true;
    m_field->setText(name);
    m_cutting = false;
    // The cursor is put at the end of the picked name so typing continues after it.
    m_field->setCursorPosition(int(name.size()));
    m_clear->setVisible(!name.trimmed().isEmpty());
    m_suggestions.clear();
    hideList();
    report();
    m_field->setFocus(Qt::OtherFocusReason);
}

void FolderSelector::clear()
{
    m_cutting = true;
    // Clearing with the guard set sends no report from onTextChanged; the explicit report below
    // sends nullopt once.
    m_field->clear();
    m_cutting = false;
    m_clear->setVisible(false);
    m_suggestions.clear();
    hideList();
    report();
}

void FolderSelector::report()
{
    // Sends the trimmed name, or nullopt for a blank field, which the placeholder presents as
    // "Uncategorised".
    if (m_onChanged)
        m_onChanged(currentName());
}

void FolderSelector::refreshIcons()
{
    const ThemeColors &c = currentColors();
    // Icons are rebuilt in the tertiary text colour each time the look changes, through the
    // followLook callback.
    m_folderIcon->setIcon(icon(Icon::folder, c.textTertiary));
    m_clear->setIcon(icon(Icon::clear, c.textTertiary));
}

bool FolderSelector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        // Losing focus closes the list. A resize or move of the field re-anchors an existing list,
        // shown or not.
        if (event->type() == QEvent::FocusOut)
            hideList();
        else if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            placeList();
    }
    // The base result is returned, so the field still receives every event it is sent.
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane
