#pragma once

#include "palette/command_palette_state.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

class QVariantAnimation;

namespace corvane {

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

    explicit PaletteRowDelegate(PaletteListModel &model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // "Copy prompt" over a prompt row's copy button; the row's title elsewhere.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The copy button of a prompt row, in the row's own coordinates.
    static QRect copyButtonRect(const QRect &rowRect);

private:
    PaletteListModel &m_model;
};

// The scrolling list: forwards clicks to the state (a row's action or its copy button) and
// scrolls the highlighted row into view with a short ease-out animation.
class PaletteListView : public QListView {
    Q_OBJECT
public:
    explicit PaletteListView(CommandPaletteScreenState &state, PaletteListModel &model, QWidget *parent = nullptr);

    // Counts every row as 72 pixels, whatever it draws, and animates over 100 ms.
    void scrollToSelected();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    CommandPaletteScreenState &m_state;
    PaletteListModel &m_model;
    QVariantAnimation *m_scroll;
};

} // namespace corvane
