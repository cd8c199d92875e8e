/*
 * Builds the shortcuts settings panel: a hint in the theme's secondary text colour, one
 * ShortcutCaptureRow per entry of shortcutAction::all in that order, and a Restore defaults
 * button. Every row gets the same controller and notifier. The button starts the detached
 * restoreDefaults coroutine, which turns a ShortcutRegistrationException into an error notice. The
 * hint colour is set at construction and set again on each palette change, so a theme switch
 * recolours it.
 */
#include "desktop/shortcuts_section.h"

#include "core/async.h"
#include "desktop/shortcut_controller.h"
#include "settings/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The defaults can be held by another program as well; the user is told, as for a rebind.
QCoro::Task<void> restoreDefaults(QPointer<ShortcutController> controller, ShortcutNotifier notify)
{
    // The QPointer is null when the section was built without a controller or when the controller
    // was destroyed before the click; either way nothing is restored.
    if (!controller)
        co_return;
    try {
        co_await controller->restoreDefaults();
    } catch (const ShortcutRegistrationException &) {
        // Without a notifier the exception is rethrown out of the task instead of being dropped.
        if (!notify)
            throw;
        notify(ShortcutNotice::error, ShortcutRegistrationException::text());
    }
}

} // namespace

QString ShortcutsSection::hintText()
{
    return QStringLiteral("Click a shortcut, then press the new keys. Esc cancels.");
}

ShortcutsSection::ShortcutsSection(ShortcutController *controller, ShortcutNotifier notify, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_notify(std::move(notify))
{
    setObjectName(QStringLiteral("shortcutsSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    m_hint = new QLabel(hintText(), this);
    m_hint->setObjectName(QStringLiteral("shortcutsHint"));
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);
    column->addSpacing(4);

    // m_rows has exactly shortcutAction::all.size() slots, so this loop fills every slot and
    // leaves none null.
    for (std::size_t i = 0; i < shortcutAction::all.size(); ++i) {
        m_rows[i] = new ShortcutCaptureRow(shortcutAction::all[i], controller, m_notify, this);
        column->addWidget(m_rows[i]);
    }

    column->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    m_restore = new QPushButton(QStringLiteral("Restore defaults"), this);
    m_restore->setObjectName(QStringLiteral("restoreDefaultShortcuts"));
    m_restore->setProperty(buttonStyleProperty, QStringLiteral("outlined"));
    // Reachable by Tab, but a click leaves the focus where it is (a row may be recording).
    m_restore->setFocusPolicy(Qt::TabFocus);
    buttons->addWidget(m_restore);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The coroutine gets its own copies of the QPointer and the notifier, so once started it does
    // not read members of this section.
    connect(m_restore, &QPushButton::clicked, this, [this] { startDetached(restoreDefaults(m_controller, m_notify)); });
    // Sets the hint colour once here; changeEvent repeats it on later palette changes.
    applyColors();
}

ShortcutCaptureRow *ShortcutsSection::row(ShortcutAction action) const
{
    // A linear search over the fixed rows; an action that is not in shortcutAction::all yields
    // nullptr.
    for (ShortcutCaptureRow *row : m_rows)
        if (row->action() == action)
            return row;
    return nullptr;
}

void ShortcutsSection::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    // Forwarded after recolouring so the base class still handles every change event.
    QWidget::changeEvent(event);
}

void ShortcutsSection::applyColors()
{
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, currentColors().textSecondary);
    m_hint->setPalette(hintPalette);
}

} // namespace corvane
