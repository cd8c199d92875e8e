#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QAbstractScrollArea;
class QWidget;

namespace corvane {

// The shared frame of the dialogs shown inside the palette window: the same header, footer and
// margins everywhere, so switching between the list and a dialog never shifts the layout.
inline constexpr int kDialogMarginH = 18;
inline constexpr int kHeaderHeight = 48;
inline constexpr int kFooterHeight = 38;

// A header row: `left` (may be null) at the left, `title` centred over the whole width,
// `right` (may be null) at the right.
QWidget *dialogHeader(QWidget *left, const QString &title, QWidget *right);

// A footer with a top border and key hints (key text, label): `leading` from the left,
// `trailing` at the right.
using HintList = QList<QPair<QString, QString>>;
QWidget *dialogFooter(const HintList &leading, const HintList &trailing);

// Thin rounded scroll bars in the look's colours for a scroll area, following look changes.
void styleScrollBars(QAbstractScrollArea *area);

} // namespace corvane
