/*
 * Builds the pieces every embedded dialog shares: a fixed-height header grid with a centred title,
 * a footer of key hints under a divider, and scroll bar styling that follows the current look. The
 * two builders return new widgets with no parent, which the caller must place in its own layout.
 * None of the functions keeps state between calls.
 */
#include "dialogs/dialog_frame.h"

#include "dialogs/controls/key_hint.h"
#include "dialogs/controls/themed_label.h"
#include "settings/app_theme.h"

#include <QAbstractScrollArea>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {

QWidget *dialogHeader(QWidget *left, const QString &title, QWidget *right)
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("dialogHeader"));
    header->setFixedHeight(kHeaderHeight);
    auto *grid = new QGridLayout(header);
    // With kDialogMarginH at 18, the header's side margins are 10 pixels, while the footer row
    // below uses 14.
    grid->setContentsMargins(kDialogMarginH - 8, 0, kDialogMarginH - 8, 0);
    grid->setHorizontalSpacing(8);
    // Equal stretch on both sides keeps the title centred on the dialog whatever the sides hold.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    // A null side leaves its column empty, but that column's stretch still applies, so the title
    // stays centred.
    if (left)
        grid->addWidget(left, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto *label = new ThemedLabel(title, TextRole::primary, 15, QFont::DemiBold);
    label->setObjectName(QStringLiteral("dialogTitle"));
    grid->addWidget(label, 0, 1, Qt::AlignCenter);
    if (right)
        grid->addWidget(right, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    return header;
}

QWidget *dialogFooter(const HintList &leading, const HintList &trailing)
{
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("dialogFooter"));
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Divider);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(kDialogMarginH - 4, 0, kDialogMarginH - 4, 0);
    row->setSpacing(14);
    for (const auto &[key, label] : leading)
        row->addWidget(new KeyHint(key, label));
    // The stretch pushes the trailing hints to the right edge. An empty list leaves its side
    // blank; the export dialog, for example, passes no leading hints.
    row->addStretch(1);
    for (const auto &[key, label] : trailing)
        row->addWidget(new KeyHint(key, label));
    auto *bar = new QWidget;
    // The bar is one pixel shorter than kFooterHeight (37 by default), so the divider above it and
    // the bar together make up the footer height.
    bar->setFixedHeight(kFooterHeight - 1);
    bar->setLayout(row);
    column->addWidget(bar);
    return footer;
}

void styleScrollBars(QAbstractScrollArea *area)
{
    // The sheet is built inside the callback, so it uses the colours of whatever look is current
    // when the callback runs.
    followLook(area, [area] {
        const ThemeColors &c = currentColors();
        const QString sheet =
            QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                           "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                           "QScrollBar::handle:vertical:hover { background: %2; }"
                           "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                           "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                .arg(cssColor(c.borderSelected), cssColor(c.textHint));
        // Both bars get the same sheet. Comparing first avoids setting an unchanged sheet again,
        // which would make Qt re-polish the bar for nothing.
        for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            if (bar->styleSheet() != sheet)
                bar->setStyleSheet(sheet);
    });
}

} // namespace corvane
