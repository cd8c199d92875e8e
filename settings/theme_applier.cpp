/*
 * Applies looks through a sink and restores the shown look after any application palette change.
 * The first look, or any look while no window is visible, is applied at once; otherwise a 0-to-1
 * animation applies a blend from the shown look to the target on each frame, and finished()
 * applies the exact target. m_shown always holds the last look given to the sink.
 */
#include "settings/theme_applier.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace corvane {

namespace {
bool anyWindowOnScreen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *w) { return w->isVisible(); });
}
} // namespace

ThemeApplier::ThemeApplier(Sink apply, QObject *parent) : QObject(parent), m_apply(std::move(apply))
{
    m_transition.setStartValue(0.0);
    m_transition.setEndValue(1.0);
    m_transition.setDuration(transitionMs);
    connect(&m_transition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { showFrame(value.toReal()); });
    connect(&m_transition, &QAbstractAnimation::finished, this, [this] { show(m_target); });
    // The notice of an application-palette change goes to the application object only.
    qApp->installEventFilter(this);
}

ThemeApplier::~ThemeApplier()
{
    // qApp can already be gone when this object is destroyed during shutdown.
    if (qApp)
        qApp->removeEventFilter(this);
}

void ThemeApplier::setLook(const ThemeLook &look)
{
    m_target = look;
    // Stopping first lets a look chosen mid-fade start from the blend on screen, because m_from
    // takes m_shown.
    m_transition.stop();
    if (!m_hasLook || !anyWindowOnScreen()) {
        m_hasLook = true;
        show(look);
        return;
    }
    m_from = m_shown;
    m_transition.start();
}

void ThemeApplier::showFrame(qreal t)
{
    // The start is on screen already; the end is shown by finished(), with the new look itself.
    if (t <= 0 || t >= 1)
        return;
    show(AppTheme::blend(m_from, m_target, t));
}

void ThemeApplier::show(const ThemeLook &look)
{
    m_shown = look;
    // The sink's own palette change passes through the filter; this flag keeps that change from
    // triggering a re-apply.
    m_applying = true;
    m_apply(look);
    m_applying = false;
}

bool ThemeApplier::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp && m_hasLook && !m_applying)
        show(m_shown);
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
