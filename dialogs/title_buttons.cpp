/*
 * Two ActionButton subclasses that each hold a std::function run on click. GenerateTitleButton
 * derives its enabled state, tooltip, icon and spinner timer from m_action and m_generating in
 * refresh(). The timer advances m_angle and repaints, and paintEvent draws a spinner over the base
 * button. EnhanceButton is enabled exactly when it has an action.
 */
#include "dialogs/title_buttons.h"

#include "settings/app_theme.h"

#include <QPainter>

namespace corvane {

namespace {
constexpr int kSpinnerSize = 14;
constexpr int kSpinIntervalMs = 16;
constexpr int kSpinStepDegrees = 9;
} // namespace

GenerateTitleButton::GenerateTitleButton(QWidget *parent) : ActionButton(Icon::enhancement, QString(), Kind::secondary, parent)
{
    setObjectName(QStringLiteral("generateTitleButton"));
    m_spin.setInterval(kSpinIntervalMs);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // The angle advances 9 degrees every 16 ms, so one full turn takes 40 ticks, about 640 ms.
        m_angle = (m_angle + kSpinStepDegrees) % 360;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action && !m_generating) {
            // The callable is copied before the call. If the action replaces it through setAction,
            // the running function object is not destroyed mid-call.
            auto action = m_action;
            action();
        }
    });
    // Until setAction is called there is no action, so the button starts disabled.
    refresh();
}

void GenerateTitleButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    refresh();
}

void GenerateTitleButton::setGenerating(bool generating)
{
    // Skipping unchanged states avoids restarting the spinner timer and repainting for nothing.
    if (m_generating == generating)
        return;
    m_generating = generating;
    refresh();
}

void GenerateTitleButton::refresh()
{
    setEnabled(m_action && !m_generating);
    setToolTip(m_generating ? tr("Generating title...") : tr("Generate title"));
    // The icon is removed while generating, so the spinner drawn in paintEvent takes its place.
    setIconRole(m_generating ? std::nullopt : std::optional<Icon>(Icon::enhancement));
    if (m_generating)
        m_spin.start();
    else
        m_spin.stop();
    update();
}

void GenerateTitleButton::paintEvent(QPaintEvent *event)
{
    ActionButton::paintEvent(event);
    if (!m_generating)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The spinner is a centred 14 px square; a button 28 px wide gives x = 7.
    const QRectF arc((width() - kSpinnerSize) / 2.0, (height() - kSpinnerSize) / 2.0, kSpinnerSize, kSpinnerSize);
    QPen track(currentColors().border, 2);
    painter.setPen(track);
    painter.drawEllipse(arc);
    QPen head(currentColors().textSecondary, 2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(head);
    // QPainter angles are in sixteenths of a degree. The negated start turns the 100-degree head
    // clockwise as m_angle grows.
    painter.drawArc(arc, -m_angle * 16, 100 * 16);
}

EnhanceButton::EnhanceButton(QWidget *parent) : ActionButton(Icon::enhancement, tr("Enhance"), Kind::secondary, parent)
{
    setObjectName(QStringLiteral("enhanceButton"));
    // The button stays disabled until an action is set.
    setEnabled(false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) {
            auto action = m_action;
            action();
        }
    });
}

void EnhanceButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    // An empty std::function disables the button again.
    setEnabled(static_cast<bool>(m_action));
}

} // namespace corvane
