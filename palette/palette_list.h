#pragma once

#include "palette/command_palette_state.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

class QVariantAnimation;

namespace corvane {

struct ThemeColors;

// The look of the leading row (the selection or manual-enhance row), which eases from one look to
// the next over 150 ms instead of switching: highlighted has the selected fill and a 1.5-pixel
// outline, hovered the hover fill and no outline, plain neither. One animation serves the row, and
// only the row's own rectangle is repainted while it runs.
class LeadingRowLook : public QObject {
    Q_OBJECT
public:
    enum class Look { plain, hovered, highlighted };
    struct Paint {
        QColor fill;
        QColor border;
        qreal borderWidth = 0;
        QColor badge; // the icon's rounded square
    };
    static constexpr int durationMs = 150;

    explicit LeadingRowLook(QObject *parent = nullptr);

    Look target() const { return m_target; }
    // 0 when a change of look has just begun, 1 once the row shows its target look.
    qreal progress() const { return m_progress; }
    // Eases from what is drawn now towards `look`; with `animate` false the row takes it at once.
    void setTarget(Look look, bool animate);
    // Ends a running change at once (the window was hidden).
    void finish();
    // The look to draw now in the given colours.
    Paint current(const ThemeColors &colors) const;

signals:
    // Every step of a change, with its progress; the last step reports 1.
    void progressed(qreal progress);

private:
    static Paint paintFor(Look look, const ThemeColors &colors);

    QVariantAnimation *m_animation;
    Look m_target = Look::plain;
    Paint m_from;
    qreal m_progress = 1;
};

// The palette's rows as a list model over the state: the leading selection or manual-enhance
// row, "All Folders", the folder rows, then one row per prompt. Rows are computed on demand from
// the state's lists (shared, never copied per row), so 100 000 prompts cost only the rows on
// screen. UI thread only.
class PaletteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { selection, manualEnhance, allFolders, folder, prompt };
    enum Role { KindRole = Qt::UserRole + 1, HighlightedRole };

    explicit PaletteListModel(CommandPaletteScreenState &state, QObject *parent = nullptr);

    // Re-reads the state: resets the rows when they changed, otherwise only repaints the highlight.
    void sync();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    RowKind kindAt(int row) const;
    const CommandPaletteScreenState &state() const { return m_state; }

signals:
    void highlightChanged(int row);

private:
    struct Shape {
        bool leading = false;
        bool leadingIsSelection = false;
        QString selectedText;
        bool allFolders = false;
        QList<FolderEntry> folders;
        quint64 promptsGeneration = 0;
        qsizetype promptCount = 0;

        bool operator==(const Shape &other) const = default;
    };
    Shape currentShape() const;

    CommandPaletteScreenState &m_state;
    Shape m_shape;
    RankedPrompts m_prompts; // keeps the shown list's data alive while the view reads it
    int m_highlighted = -1;
};

// Draws the rows: highlighted, hovered and plain looks, icons, one-line texts with ellipsis, the
// folder chip and the copy button of prompt rows. Every row is 72 logical pixels high, the
// height the selection scrolling counts with.
class PaletteRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 72;

    PaletteRowDelegate(PaletteListModel &model, const LeadingRowLook &leadingLook, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // "Copy prompt" over a prompt row's copy button; the row's title elsewhere.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The copy button of a prompt row, in the row's own coordinates.
    static QRect copyButtonRect(const QRect &rowRect);

private:
    PaletteListModel &m_model;
    const LeadingRowLook &m_leadingLook;
};

// The scrolling list: forwards clicks to the state (a row's action or its copy button) and
// scrolls the highlighted row into view with a short ease-out animation.
class PaletteListView : public QListView {
    Q_OBJECT
public:
    explicit PaletteListView(CommandPaletteScreenState &state, PaletteListModel &model, QWidget *parent = nullptr);

    // Counts every row as 72 pixels, whatever it draws, and animates over 100 ms.
    void scrollToSelected();

    const LeadingRowLook &leadingRowLook() const { return *m_leadingLook; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Gives the leading row the look its highlight and the pointer call for; eases into it only
    // when the row was already on screen.
    void updateLeadingLook();
    void setHoveredRow(int row, bool overCopyButton);
    void updateRow(int row);

    CommandPaletteScreenState &m_state;
    PaletteListModel &m_model;
    QVariantAnimation *m_scroll;
    LeadingRowLook *m_leadingLook;
    bool m_leadingShown = false;
    int m_hoveredRow = -1;
    bool m_overCopyButton = false;
};

} // namespace corvane
