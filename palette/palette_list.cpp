/*
 * Shows the palette's rows. PaletteListModel mirrors CommandPaletteScreenState as one flat list:
 * an optional leading enhancement row, an optional All Folders row, the folder rows, then the
 * prompt rows. sync() compares a Shape snapshot to choose between a full reset and a
 * highlight-only update. PaletteRowDelegate paints each row straight from the state, adding a copy
 * button and folder chip to prompt rows and a chevron and count to folder rows. PaletteListView
 * tracks the hovered row, turns left-button releases into activateRow or copyPromptContent, eases
 * scrolling to the selected row and drives LeadingRowLook, which fades the leading row between its
 * plain, hovered and highlighted paints.
 */
#include "palette/palette_list.h"

#include <QHelpEvent>
#include <QToolTip>

#include "dialogs/controls/folder_chip.h"
#include "dialogs/controls/icons.h"
#include "settings/app_theme.h"

#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>

namespace corvane {

namespace {
// Gap between a row's cell and its drawn rounded box, horizontally and vertically.
constexpr int rowMarginH = 8;
constexpr int rowMarginV = 2;
constexpr qreal rowRadius = 10;
// Side of the square badge behind each row's icon.
constexpr int iconBox = 32;
constexpr int iconSize = 18;
// Side of the square copy button on prompt rows; also its hit area.
constexpr int copyButtonSize = 28;
constexpr int scrollAnimationMs = 100;
constexpr int chipTextSize = 10;
// Folder chips are capped at this width so a long folder name leaves room for the title.
constexpr int maxChipWidth = 160;

// simplified() trims both ends and turns every run of whitespace, newlines included, into one
// space, e.g. "a\n\n b " gives "a b".
QString oneLine(const QString &text)
{
    QString line = text.simplified();
    return line;
}

// A transparent end takes the other end's colour, so a fade in or out never passes through black.
QColor blend(QColor from, QColor to, qreal t)
{
    if (from.alpha() == 0) {
        const int alpha = 0;
        from = to;
        from.setAlpha(alpha);
    } else if (to.alpha() == 0) {
        to = from;
        to.setAlpha(0);
    }
    // Each channel moves linearly by t, e.g. opaque red to opaque blue at t = 0.5 gives (128, 0,
    // 128, 255); transparent to opaque white at 0.5 gives white at alpha 128, not grey.
    const auto mix = [t](int a, int b) { return qRound(a + (b - a) * t); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                  mix(from.alpha(), to.alpha()));
}

// Sizes in logical pixels, like every other text size of the palette.
QFont withPixelSize(QFont font, int pixels, QFont::Weight weight = QFont::Normal)
{
    // The font is taken by value, so the caller's font is left unchanged; a pixel size replaces
    // any point size.
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}
} // namespace

// -----------------------------------------------------------------------------------------------
// Leading row look

LeadingRowLook::LeadingRowLook(QObject *parent) : QObject(parent), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(durationMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Progress follows the eased 0 to 1 value only while the animation runs; a value of 1 or more
    // is always taken, so the end of a run is never dropped.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_animation->state() != QAbstractAnimation::Running && value.toReal() < 1)
            return; // the reset to the start value when a stopped animation is started again
        m_progress = value.toReal();
        emit progressed(m_progress);
    });
}

// Asking for the current target again is ignored, so repeated calls never restart a fade. m_from
// captures what is on screen right now, so a change in the middle of a fade starts from the
// blended look rather than jumping back.
void LeadingRowLook::setTarget(Look look, bool animate)
{
    if (look == m_target)
        return;
    m_from = current(currentColors());
    m_target = look;
    m_animation->stop();
    // Without animation, progress goes straight to 1, and current() then returns the target paint
    // as is.
    if (!animate) {
        m_progress = 1;
        emit progressed(m_progress);
        return;
    }
    m_progress = 0;
    emit progressed(m_progress);
    m_animation->start();
}

// Only acts while a fade runs: it stops it and jumps to the target.
void LeadingRowLook::finish()
{
    if (m_animation->state() != QAbstractAnimation::Running)
        return;
    m_animation->stop();
    m_progress = 1;
    emit progressed(m_progress);
}

// Fill, border, border width and badge colour for each look; plain has neither fill nor border,
// and only the highlighted look puts the badge on the surface colour.
LeadingRowLook::Paint LeadingRowLook::paintFor(Look look, const ThemeColors &c)
{
    switch (look) {
    case Look::highlighted:
        return {c.selectedBackground, c.borderSelected, 1.5, c.surface};
    case Look::hovered:
        return {c.hoverBackground, Qt::transparent, 1.5, c.surfaceMuted};
    case Look::plain:
        break;
    }
    return {Qt::transparent, Qt::transparent, 1.5, c.surfaceMuted};
}

// The target is resolved with today's colours on every call, so a theme change recolours it, while
// m_from keeps the colours captured at setTarget. Halfway from plain to highlighted, the fill is
// the selected background at half alpha.
LeadingRowLook::Paint LeadingRowLook::current(const ThemeColors &colors) const
{
    const Paint to = paintFor(m_target, colors);
    if (m_progress >= 1)
        return to;
    return {blend(m_from.fill, to.fill, m_progress), blend(m_from.border, to.border, m_progress),
            m_from.borderWidth + (to.borderWidth - m_from.borderWidth) * m_progress,
            blend(m_from.badge, to.badge, m_progress)};
}

// -----------------------------------------------------------------------------------------------
// Model

PaletteListModel::PaletteListModel(CommandPaletteScreenState &state, QObject *parent)
    : QAbstractListModel(parent), m_state(state)
{
    // Starts from the state's current shape, prompt rows and highlight, so a first sync() with no
    // change emits nothing.
    m_shape = currentShape();
    m_prompts = m_state.promptRows();
    m_highlighted = m_state.selectedIndex();
}

// Holds the prompt list's generation and count instead of the prompts, so comparing two shapes
// notices a replaced list without comparing each prompt.
PaletteListModel::Shape PaletteListModel::currentShape() const
{
    Shape shape;
    shape.leading = m_state.hasLeadingRow();
    shape.leadingIsSelection = m_state.leadingRowIsSelection();
    shape.selectedText = m_state.selectedText().value_or(QString());
    shape.allFolders = m_state.showAllFoldersRow();
    shape.folders = m_state.folderEntries();
    shape.promptsGeneration = m_state.promptRowsGeneration();
    shape.promptCount = m_state.promptRows().size();
    return shape;
}

// Any change in shape resets the whole model and re-copies the prompts and highlight;
// highlightChanged follows the reset so listeners see the new rows. When only the highlight moved,
// just the old and new rows are marked changed, e.g. 3 to 5 updates rows 3 and 5.
void PaletteListModel::sync()
{
    const Shape shape = currentShape();
    if (!(shape == m_shape)) {
        beginResetModel();
        m_shape = shape;
        m_prompts = m_state.promptRows();
        m_highlighted = m_state.selectedIndex();
        endResetModel();
        emit highlightChanged(m_highlighted);
        return;
    }
    const int highlighted = m_state.selectedIndex();
    if (highlighted != m_highlighted) {
        const int old = m_highlighted;
        m_highlighted = highlighted;
        // The old index may be -1 or past the end when nothing was highlighted; those rows are
        // skipped.
        if (old >= 0 && old < rowCount())
            emit dataChanged(index(old), index(old), {HighlightedRole});
        if (highlighted >= 0 && highlighted < rowCount())
            emit dataChanged(index(highlighted), index(highlighted), {HighlightedRole});
        emit highlightChanged(highlighted);
    }
}

// E.g. leading row, All Folders, 3 folders and 10 prompts give 15 rows.
int PaletteListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return (m_shape.leading ? 1 : 0) + (m_shape.allFolders ? 1 : 0) + static_cast<int>(m_shape.folders.size())
        + static_cast<int>(m_prompts.size());
}

// Peels off the leading and All Folders rows, then the folders; any later row, even one past the
// end, counts as a prompt, so callers check bounds first.
PaletteListModel::RowKind PaletteListModel::kindAt(int row) const
{
    if (m_shape.leading) {
        if (row == 0)
            return m_shape.leadingIsSelection ? RowKind::selection : RowKind::manualEnhance;
        --row;
    }
    if (m_shape.allFolders) {
        if (row == 0)
            return RowKind::allFolders;
        --row;
    }
    if (row < m_shape.folders.size())
        return RowKind::folder;
    return RowKind::prompt;
}

QVariant PaletteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == KindRole)
        return static_cast<int>(kindAt(index.row()));
    if (role == HighlightedRole)
        return index.row() == m_highlighted;
    // Display, tooltip and accessible text all use the same row text.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
        return {};
    // A tooltip only where the row may cut its name short; elsewhere it would repeat the row.
    if (role == Qt::ToolTipRole && kindAt(index.row()) != RowKind::folder && kindAt(index.row()) != RowKind::prompt)
        return {};
    // Number of fixed rows before the folders; e.g. with both fixed rows and 3 folders, row 7 is
    // prompt 2.
    const int lead = (m_shape.leading ? 1 : 0) + (m_shape.allFolders ? 1 : 0);
    switch (kindAt(index.row())) {
    case RowKind::selection:
        return QStringLiteral("Enhance prompt");
    case RowKind::manualEnhance:
        return QStringLiteral("Enhance a prompt");
    case RowKind::allFolders:
        return QStringLiteral("All Folders");
    case RowKind::folder:
        return m_shape.folders.at(index.row() - lead).name;
    case RowKind::prompt:
        return m_prompts.at(index.row() - lead - m_shape.folders.size()).title();
    }
    return {};
}

// -----------------------------------------------------------------------------------------------
// Delegate

PaletteRowDelegate::PaletteRowDelegate(PaletteListModel &model, const LeadingRowLook &leadingLook, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_leadingLook(leadingLook)
{
}

// Every row has the fixed height; the width falls back to 600 before the view has laid out a
// width.
QSize PaletteRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width() > 0 ? option.rect.width() : 600, rowHeight};
}

// Over a prompt row's copy button the tooltip names the button and is bound to its rect, so it
// goes away once the pointer leaves it; elsewhere the model's tooltip text is used.
bool PaletteRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()
        && index.data(PaletteListModel::KindRole).toInt() == static_cast<int>(PaletteListModel::RowKind::prompt)
        && copyButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Copy prompt"), view, copyButtonRect(option.rect));
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Static so the view hit-tests with exactly the geometry that is painted. For a 600 px row
// starting at x 0, the inner right edge is 591, so the button spans x 551 to 578, centred
// vertically one pixel low.
QRect PaletteRowDelegate::copyButtonRect(const QRect &rowRect)
{
    const QRect inner = rowRect.adjusted(rowMarginH, rowMarginV, -rowMarginH, -rowMarginV);
    return {inner.right() - 12 - copyButtonSize, inner.center().y() - copyButtonSize / 2 + 1, copyButtonSize,
            copyButtonSize};
}

void PaletteRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ThemeColors &c = currentColors();
    const auto kind = m_model.kindAt(index.row());
    const bool highlighted = index.data(PaletteListModel::HighlightedRole).toBool();
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool leadingKind = kind == PaletteListModel::RowKind::selection
        || kind == PaletteListModel::RowKind::manualEnhance;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The outline's stroke stays inside the row's margins: half its width in from the edge.
    const qreal inset = leadingKind ? 0.75 : 0.5;
    const QRectF box = QRectF(option.rect).adjusted(rowMarginH + inset, rowMarginV + inset, -rowMarginH - inset,
                                                    -rowMarginV - inset);
    QPainterPath path;
    path.addRoundedRect(box, rowRadius, rowRadius);
    // Highlighted rows put their badge on the surface colour; the leading row takes its badge
    // colour from the animated look instead.
    QColor badgeFill = highlighted ? c.surface : c.surfaceMuted;
    // The leading row's fill and outline come from the fading look alone, whatever its highlight
    // flag says; fully transparent parts are not drawn.
    if (leadingKind) {
        const LeadingRowLook::Paint look = m_leadingLook.current(c);
        if (look.fill.alpha() > 0)
            painter->fillPath(path, look.fill);
        if (look.border.alpha() > 0) {
            painter->setPen(QPen(look.border, look.borderWidth));
            painter->drawPath(path);
        }
        badgeFill = look.badge;
    } else if (highlighted) {
        painter->fillPath(path, c.selectedBackground);
        painter->setPen(QPen(c.borderSelected, 1.0));
        painter->drawPath(path);
    } else if (hovered) {
        painter->fillPath(path, c.hoverBackground);
        painter->setPen(QPen(c.border, 1.0));
        painter->drawPath(path);
    }

    // Content sits 12 px inside the drawn box on each side.
    const QRect inner = option.rect.adjusted(rowMarginH + 12, rowMarginV, -rowMarginH - 12, -rowMarginV);
    const QRect iconRect(inner.left(), inner.center().y() - iconBox / 2 + 1, iconBox, iconBox);
    {
        QPainterPath badge;
        badge.addRoundedRect(QRectF(iconRect), 8, 8);
        painter->fillPath(badge, badgeFill);
    }
    Icon icon = Icon::prompt;
    switch (kind) {
    case PaletteListModel::RowKind::selection:
    case PaletteListModel::RowKind::manualEnhance:
        icon = Icon::enhancement;
        break;
    case PaletteListModel::RowKind::allFolders:
    case PaletteListModel::RowKind::folder:
        icon = Icon::folder;
        break;
    case PaletteListModel::RowKind::prompt:
        icon = Icon::prompt;
        break;
    }
    const QColor iconColor = leadingKind || highlighted ? c.accent : c.textSecondary;
    // Insetting the 32 px badge by 7 on each side leaves an 18 px icon.
    paintIcon(*painter, QRectF(iconRect).adjusted(7, 7, -7, -7), icon, iconColor);
    Q_UNUSED(iconSize);

    int textLeft = iconRect.right() + 14;
    int textRight = inner.right();
    const QFont base = option.font;
    const QFont titleFont = withPixelSize(base, 15, QFont::Medium);
    const QFont bodyFont = withPixelSize(base, 12);

    // Right side first, so the texts know how much room is left.
    const auto &state = m_model.state();
    // The delegate reads the live state rather than the model's copy, so the folder and prompt
    // indices below are bounds-checked and an out-of-range row paints with empty text.
    const int lead = (state.hasLeadingRow() ? 1 : 0) + (state.showAllFoldersRow() ? 1 : 0);
    QString first;
    QString second;
    QString count;
    bool trailing = false;
    std::optional<Folder> chipFolder;
    switch (kind) {
    case PaletteListModel::RowKind::selection:
        first = QStringLiteral("Enhance prompt");
        second = oneLine(state.selectedText().value_or(QString()));
        break;
    case PaletteListModel::RowKind::manualEnhance:
        first = QStringLiteral("Enhance a prompt");
        second = QStringLiteral("Type or paste a prompt to enhance");
        break;
    case PaletteListModel::RowKind::allFolders:
        first = QStringLiteral("All Folders");
        trailing = true;
        break;
    case PaletteListModel::RowKind::folder: {
        const int f = index.row() - lead;
        if (f >= 0 && f < state.folderEntries().size()) {
            const FolderEntry &entry = state.folderEntries().at(f);
            first = entry.name;
            if (entry.promptCount)
                count = QString::number(*entry.promptCount);
        }
        trailing = true;
        break;
    }
    case PaletteListModel::RowKind::prompt: {
        const qsizetype p = index.row() - lead - state.folderEntries().size();
        if (p >= 0 && p < state.promptRows().size()) {
            const Prompt &prompt = state.promptRows().at(p);
            first = oneLine(prompt.title());
            second = oneLine(prompt.contentLeft(400));
            chipFolder = state.folderOf(prompt);
        }
        break;
    }
    }

    // Items on the right are laid out from the right edge inward: the copy button, then the folder
    // chip, each moving textRight left.
    if (kind == PaletteListModel::RowKind::prompt) {
        const QRect copyRect = copyButtonRect(option.rect);
        bool overCopy = false;
        if (hovered || highlighted) {
            QPainterPath copyPath;
            copyPath.addRoundedRect(QRectF(copyRect), 6, 6);
            // The option carries no pointer position, so the cursor is mapped from screen
            // coordinates to tell whether it is over the button.
            const QPoint mouse = option.widget ? option.widget->mapFromGlobal(QCursor::pos()) : QPoint();
            overCopy = copyRect.contains(mouse);
            // The row under the pointer already wears the hover fill, so the button takes the
            // other of the two row fills to stand out from it.
            if (overCopy)
                painter->fillPath(copyPath, highlighted ? c.hoverBackground : c.selectedBackground);
        }
        paintIcon(*painter, QRectF(copyRect).adjusted(6, 6, -6, -6), Icon::copy,
                  overCopy ? c.textPrimary : highlighted ? c.textSecondary : c.textTertiary);
        textRight = copyRect.left() - 8;
        if (chipFolder) {
            QSize chipSize = FolderNameChip::sizeFor(chipFolder->name(), chipTextSize);
            chipSize.setWidth(std::min(chipSize.width(), maxChipWidth));
            const QRect chip(QPoint(textRight - chipSize.width(), inner.center().y() - chipSize.height() / 2 + 1),
                             chipSize);
            FolderNameChip::paint(*painter, chip, chipFolder->name(), chipTextSize);
            textRight = chip.left() - 10;
        }
    }
    // Folder rows end in a 14 px chevron, with the prompt count, if known, right-aligned just left
    // of it.
    if (trailing) {
        const QRect chevron(inner.right() - 16, inner.center().y() - 7, 14, 14);
        paintIcon(*painter, QRectF(chevron), Icon::trailing, c.textTertiary);
        textRight = chevron.left() - 8;
        if (!count.isEmpty()) {
            painter->setFont(bodyFont);
            const QFontMetrics fm(bodyFont);
            const int w = fm.horizontalAdvance(count);
            painter->setPen(c.textTertiary);
            painter->drawText(QRect(textRight - w, inner.top(), w, inner.height()), Qt::AlignVCenter | Qt::AlignRight,
                              count);
            textRight -= w + 10;
        }
    }

    // Clamped at 0 so a very narrow row elides the text to nothing instead of getting a negative
    // width.
    const int width = std::max(0, textRight - textLeft);
    const QFontMetrics tm(titleFont);
    const QFontMetrics bm(bodyFont);
    // Rows with no second line get a vertically centred title. Otherwise the two lines are centred
    // as a block: with line heights 18 and 15 the block is 36 px, so in a 56 px inner box it
    // starts 10 px down.
    if (second.isEmpty()) {
        painter->setFont(titleFont);
        painter->setPen(c.textPrimary);
        painter->drawText(QRect(textLeft, inner.top(), width, inner.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          tm.elidedText(first, Qt::ElideRight, width));
    } else {
        const int total = tm.height() + 3 + bm.height();
        const int top = inner.top() + (inner.height() - total) / 2;
        painter->setFont(titleFont);
        painter->setPen(c.textPrimary);
        painter->drawText(QRect(textLeft, top, width, tm.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          tm.elidedText(first, Qt::ElideRight, width));
        painter->setFont(bodyFont);
        painter->setPen(c.textSecondary);
        painter->drawText(QRect(textLeft, top + tm.height() + 3, width, bm.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          bm.elidedText(second, Qt::ElideRight, width));
    }
    painter->restore();
}

// -----------------------------------------------------------------------------------------------
// View

PaletteListView::PaletteListView(CommandPaletteScreenState &state, PaletteListModel &model, QWidget *parent)
    : QListView(parent), m_state(state), m_model(model), m_scroll(new QVariantAnimation(this)),
      m_leadingLook(new LeadingRowLook(this))
{
    setObjectName(QStringLiteral("paletteList"));
    setModel(&model);
    // The delegate paints from the same look object the view drives, so a fade step only needs a
    // repaint.
    setItemDelegate(new PaletteRowDelegate(model, *m_leadingLook, this));
    // Each fade step repaints only row 0, the only row the look applies to.
    connect(m_leadingLook, &LeadingRowLook::progressed, this, [this] { updateRow(0); });
    connect(&model, &PaletteListModel::modelReset, this, [this] {
        // Other rows now lie under the pointer; the next move says which.
        m_hoveredRow = -1;
        m_overCopyButton = false;
    });
    // A moved highlight may change the leading row's target look.
    connect(&model, &PaletteListModel::highlightChanged, this, [this] { updateLeadingLook(); });
    updateLeadingLook();
    // Every row has one height: the view then asks for no per-row sizes, which keeps a list
    // of 100 000 prompts as cheap as the rows on screen.
    setUniformItemSizes(true);
    // Per-pixel scrolling lets the scroll animation move smoothly instead of jumping whole rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The highlight comes from the state's selected index, not from Qt's selection or current
    // index, and the view never takes the focus.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // Tracking reports moves without a pressed button, and WA_Hover gives the delegate
    // State_MouseOver for the row under the pointer.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));

    m_scroll->setDuration(scrollAnimationMs);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    // The animation drives the scroll bar directly, one value per frame.
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { verticalScrollBar()->setValue(value.toInt()); });
}

void PaletteListView::scrollToSelected()
{
    // Rows that were just reset (a folder opened, the folder list shown) are laid out later by
    // Qt; until then the scroll range is stale and the target would be clamped away.
    executeDelayedItemsLayout();
    constexpr int extent = PaletteRowDelegate::rowHeight;
    // Valid because every row has the same height. E.g. with 56 px rows, a 300 px viewport at
    // offset 0 and row 6 selected: 336 + 56 > 300, so the target becomes 92, just enough to show
    // the row's bottom.
    const int top = m_state.selectedIndex() * extent;
    QScrollBar *bar = verticalScrollBar();
    // During a scroll, distances are measured from where it will end, so quick successive moves
    // build on one another instead of on a position mid-way.
    const int offset = m_scroll->state() == QAbstractAnimation::Running ? m_scroll->endValue().toInt() : bar->value();
    const int viewportHeight = viewport()->height();
    int target = offset;
    if (top + extent > offset + viewportHeight)
        target = top + extent - viewportHeight;
    else if (top < offset)
        target = top;
    else
        return;
    // Clamped to the scroll range so a target past the end cannot overshoot.
    target = std::clamp(target, bar->minimum(), bar->maximum());
    m_scroll->stop();
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

void PaletteListView::mousePressEvent(QMouseEvent *event)
{
    // Rows act on release; a press must not move Qt's own current index.
    event->accept();
}

void PaletteListView::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the left button acts; a release outside any row does nothing.
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // A release on a prompt's copy button copies that prompt and does not activate the row.
    if (m_model.kindAt(index.row()) == PaletteListModel::RowKind::prompt
        && PaletteRowDelegate::copyButtonRect(visualRect(index)).contains(event->position().toPoint())) {
        const auto &state = m_model.state();
        const int lead = state.leadingRowCount();
        const qsizetype p = index.row() - lead;
        if (p >= 0 && p < state.promptRows().size())
            m_state.copyPromptContent(state.promptRows().at(p));
        return;
    }
    // Every other release activates the row by its list index, as the state numbers rows.
    m_state.activateRow(index.row());
}

void PaletteListView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Outside any row the hover becomes -1.
    const int row = index.isValid() ? index.row() : -1;
    const bool overCopy = row >= 0 && m_model.kindAt(row) == PaletteListModel::RowKind::prompt
        && PaletteRowDelegate::copyButtonRect(visualRect(index)).contains(pos);
    setHoveredRow(row, overCopy);
}

// Leaving the list clears the hover so no row keeps its hover look.
void PaletteListView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    setHoveredRow(-1, false);
}

void PaletteListView::hideEvent(QHideEvent *event)
{
    // Nothing eases on an invisible window: the next showing starts from the finished look.
    m_leadingLook->finish();
    QListView::hideEvent(event);
}

void PaletteListView::setHoveredRow(int row, bool overCopyButton)
{
    // Nothing is repainted unless the row or the copy-button flag changed.
    if (row == m_hoveredRow && overCopyButton == m_overCopyButton)
        return;
    const int old = m_hoveredRow;
    m_hoveredRow = row;
    m_overCopyButton = overCopyButton;
    // Only the rows whose look changed are drawn again, never the whole list.
    updateRow(old);
    if (row != old)
        updateRow(row);
    // Hover entering or leaving row 0 can change the leading row's look.
    if (old == 0 || row == 0)
        updateLeadingLook();
}

// Ignores -1 and rows past the end, so callers may pass the no-row value.
void PaletteListView::updateRow(int row)
{
    if (row >= 0 && row < m_model.rowCount())
        viewport()->update(visualRect(m_model.index(row)));
}

// With no leading row, the look becomes plain without a fade. Otherwise highlight beats hover, and
// the change fades only when a leading row was already shown and the list is visible; the first
// showing jumps straight to its look.
void PaletteListView::updateLeadingLook()
{
    const bool leading = m_model.rowCount() > 0
        && (m_model.kindAt(0) == PaletteListModel::RowKind::selection
            || m_model.kindAt(0) == PaletteListModel::RowKind::manualEnhance);
    if (!leading) {
        m_leadingShown = false;
        m_leadingLook->setTarget(LeadingRowLook::Look::plain, false);
        return;
    }
    using Look = LeadingRowLook::Look;
    const bool highlighted = m_model.index(0).data(PaletteListModel::HighlightedRole).toBool();
    const Look look = highlighted ? Look::highlighted : m_hoveredRow == 0 ? Look::hovered : Look::plain;
    m_leadingLook->setTarget(look, m_leadingShown && isVisible());
    m_leadingShown = true;
}

void PaletteListView::keyPressEvent(QKeyEvent *event)
{
    // The list never has the focus; keys belong to the screen.
    event->ignore();
}

} // namespace corvane
