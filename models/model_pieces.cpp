/*
 * Builds the widgets the model screens share: labels, text and action buttons, a download progress
 * widget, selectable model cards, a hardware blocker, a failure block and a spinner. Each factory
 * creates its widgets under the given parent and reads colours from the current theme when it is
 * built, baking them into style sheets, so a theme change shows on widgets built afterwards.
 * clearLayout is the step the screens run before each re-render: it empties a layout recursively
 * and deletes its widgets at once.
 */
#include "models/model_pieces.h"

#include "dialogs/controls/action_button.h"
#include "dialogs/controls/icons.h"
#include "models/model_screen_logic.h"
#include "settings/app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane::model_pieces {

namespace {
QString css(const QColor &color)
{
    // HexArgb yields "#AARRGGBB", so colour transparency survives in style sheets.
    return color.name(QColor::HexArgb);
}

QLabel *chip(const QString &text, bool dimmed, QWidget *parent)
{
    const ThemeColors &c = currentColors();
    auto *label = new QLabel(text, parent);
    // A fixed size keeps a chip at its text width instead of stretching across the row.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; padding: 1px 6px; }")
                             .arg(css(c.selectedBackground), css(dimmed ? c.textHint : c.textSecondary)));
    return label;
}
} // namespace

// pointDelta is added to the widget's default point size, so 0 keeps it and -1 makes it one point
// smaller; every label wraps, and secondary ones are tinted with the secondary text colour.
QLabel *makeLabel(const QString &text, int pointDelta, bool bold, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    if (pointDelta)
        font.setPointSizeF(font.pointSizeF() + pointDelta);
    font.setBold(bold);
    label->setFont(font);
    if (secondary)
        label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(css(currentColors().textSecondary)));
    return label;
}

QPushButton *makeTextButton(const QString &text, std::function<void()> onClick, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty(buttonStyleProperty, QStringLiteral("outlined"));
    // The slot's context is the button, so the connection ends when the button is deleted; an
    // empty onClick makes a click do nothing.
    QObject::connect(button, &QPushButton::clicked, button, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    return button;
}

QAbstractButton *makeButton(const QString &text, std::function<void()> onClick, bool primary, QWidget *parent)
{
    auto *button = new ActionButton(std::nullopt, text,
                                    primary ? ActionButton::Kind::primary : ActionButton::Kind::secondary, parent);
    button->setFullWidth(true);
    // As with the text button, an empty callback is tolerated and the connection dies with the
    // button.
    QObject::connect(button, &QAbstractButton::clicked, button, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    return button;
}

void clearLayout(QLayout *layout)
{
    // takeAt(0) returns null once the layout is empty; nested layouts are emptied first, then
    // their item, which is the layout itself, is deleted.
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Widgets are deleted immediately rather than later, so no pointer to them may be used
        // after this returns.
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *child = item->layout())
            clearLayout(child);
        delete item;
    }
}

DownloadProgress::DownloadProgress(std::function<void()> onCancel, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *labels = new QHBoxLayout;
    m_left = makeLabel({}, 0, false, false, this);
    m_right = makeLabel({}, -1, false, true, this);
    m_right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labels->addWidget(m_left, 1);
    labels->addWidget(m_right);
    layout->addLayout(labels);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(4);
    const ThemeColors &c = currentColors();
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                        "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                             .arg(css(c.selectedBackground), css(c.accent)));
    layout->addWidget(m_bar);
    // Without a callback no Cancel button is built and cancelButton() returns null.
    if (onCancel) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        m_cancel = makeTextButton(QStringLiteral("Cancel"), std::move(onCancel), this);
        row->addWidget(m_cancel);
        layout->addLayout(row);
    }
    // Starting at zero of zero leaves the labels filled and the bar empty.
    setProgress(0, 0, false);
}

void DownloadProgress::setProgress(qint64 received, qint64 total, bool verifying)
{
    m_left->setText(model_screens::progressLabel(received, total, verifying));
    m_right->setText(model_screens::formatProgressSize(received) + QStringLiteral(" / ")
                     + model_screens::formatProgressSize(total));
    if (verifying) {
        // A 0..0 range makes QProgressBar show a busy animation instead of a fill.
        m_bar->setRange(0, 0);
    } else {
        // The bar counts in thousandths: 1.5 GB received of 3 GB gives 0.5, so value 500. A zero
        // total gives 0 rather than dividing by zero, and the clamp caps received beyond total at
        // 1000.
        m_bar->setRange(0, 1000);
        m_bar->setValue(total > 0 ? int(std::clamp(double(received) / double(total), 0.0, 1.0) * 1000) : 0);
    }
}

QString DownloadProgress::leftText() const
{
    return m_left->text();
}

QString DownloadProgress::rightText() const
{
    return m_right->text();
}

ModelCard::ModelCard(const ModelCatalogEntry &entry, bool selected, bool fits, bool recommended,
                     const QString &ineligibility, std::function<void()> onTap, QWidget *parent)
    : QFrame(parent), m_fits(fits), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("modelCard"));
    setAccessibleName(entry.displayName + QStringLiteral(" model card"));
    // A card that does not fit is disabled and cannot take focus, so neither mouse nor keyboard
    // can pick it.
    setEnabled(fits);
    setFocusPolicy(fits ? Qt::StrongFocus : Qt::NoFocus);
    if (fits)
        setCursor(Qt::PointingHandCursor);
    const ThemeColors &c = currentColors();
    // The thick, selected-colour border appears only when the card is both selected and fits; a
    // selected card that does not fit looks unselected.
    const int border = selected && fits ? 2 : 1;
    setStyleSheet(QStringLiteral("QFrame#modelCard { border: %1px solid %2; border-radius: 8px; background: %3; }"
                                 "QFrame#modelCard:focus { border-color: %4; }")
                      .arg(border)
                      .arg(css(selected && fits ? c.borderSelected : c.border), css(c.surface), css(c.accent)));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(makeLabel(entry.displayName, 1, true, false, this), 1);
    // The "Recommended" badge starts as a chip and is restyled in the primary colours, and only a
    // card that fits shows it.
    if (recommended && fits) {
        QLabel *badge = chip(QStringLiteral("Recommended"), false, this);
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; padding: 1px 6px; }")
                                 .arg(css(c.primary), css(c.onPrimary)));
        title->addWidget(badge);
    }
    title->addWidget(chip(model_screens::qualityChip(entry.qualityLabel), false, this));
    layout->addLayout(title);
    layout->addWidget(makeLabel(entry.description, -1, false, true, this));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    // Size and memory chips switch to the hint colour when the entry does not fit.
    chips->addWidget(chip(model_screens::formatEntrySize(entry.bytes), !fits, this));
    chips->addWidget(chip(model_screens::needsRamText(entry.minRamGb), !fits, this));
    chips->addStretch(1);
    layout->addLayout(chips);
    if (!fits) {
        QLabel *reason = makeLabel(ineligibility, -1, false, false, this);
        reason->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(css(currentLook().colorScheme.error)));
        layout->addWidget(reason);
    }
}

void ModelCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must land inside the card, so pressing and dragging out does not tap. The
    // callback is copied first because it may rebuild the list and delete this card, together with
    // m_onTap; nothing of the card is touched after it runs.
    if (m_fits && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        auto tap = m_onTap;
        tap(); // may rebuild the list and delete this card
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ModelCard::keyPressEvent(QKeyEvent *event)
{
    // Return, Enter and Space activate the card unless Control or Meta is held; Shift and Alt do
    // not block it.
    const bool activate = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                           || event->key() == Qt::Key_Space)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (m_fits && activate && m_onTap) {
        // The same copy-before-call as the mouse path protects against the card being deleted by
        // the tap.
        auto tap = m_onTap;
        tap();
        return;
    }
    QFrame::keyPressEvent(event);
}

QLabel *makeWarningIcon(int size, QWidget *parent)
{
    // The application's own warning icon, tinted like the icons of the other screens.
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    const QPixmap picture = iconPixmap(Icon::warning, currentColors().textSecondary, size, dpr);
    auto *icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("warningIcon"));
    icon->setPixmap(picture);
    icon->setAlignment(Qt::AlignHCenter);
    return icon;
}

QWidget *makeHardwareBlocker(const std::vector<ModelCatalogEntry> &entries, int machineGb, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setSpacing(10);
    layout->addWidget(makeWarningIcon(40, widget));
    QLabel *title = makeLabel(QStringLiteral("No model fits this machine"), 3, true, false, widget);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    // The smallest-requirement line is left out when there are no entries, so the blocker shows
    // only the title and the advice.
    if (!entries.empty()) {
        QLabel *smallest = makeLabel(model_screens::smallestModelText(entries, machineGb), 0, false, false, widget);
        smallest->setAlignment(Qt::AlignHCenter);
        layout->addWidget(smallest);
    }
    QLabel *advice = makeLabel(QStringLiteral("Close memory-heavy apps and try again. Corvane cannot run on this "
                                              "machine without more available memory."),
                               -1, false, true, widget);
    advice->setAlignment(Qt::AlignHCenter);
    layout->addWidget(advice);
    return widget;
}

QWidget *makeFailureBlock(FailureCategory category, std::function<void()> onRetry, std::function<void()> onPickAnother,
                          QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(makeLabel(model_screens::downloadFailureMessage(category), 0, false, false, widget));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(makeButton(QStringLiteral("Pick a different model"), std::move(onPickAnother), false, widget), 1);
    // "Try again" goes on the right, after "Pick a different model", and is the primary button.
    QAbstractButton *retry = makeButton(QStringLiteral("Try again"), std::move(onRetry), true, widget);
    buttons->addWidget(retry, 1);
    layout->addLayout(buttons);
    // Focusing the block focuses "Try again", which the picker uses when it gives the block focus.
    widget->setFocusProxy(retry);
    return widget;
}

QWidget *makeSpinner(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // A 0..0 range makes the bar an endless busy indicator, fixed at 120 by 4 pixels.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 4);
    return bar;
}

} // namespace corvane::model_pieces
