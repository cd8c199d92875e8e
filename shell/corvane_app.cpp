#include "shell/corvane_app.h"

#include "shell/app_container.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr qreal frameRadius = 12;
}

CorvaneApp::CorvaneApp(AppContainer &container, QWidget *window) : QWidget(window), m_container(container)
{
    setObjectName(QStringLiteral("CorvaneApp"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
    // A fixed-size window must still accept the tiny resizes of hiding and showing.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
}

void CorvaneApp::applyLook(const ThemeLook &look)
{
    m_look = look;
    // Per widget class, not per window: under an application style sheet children take their
    // palette from the application, and the application palette stays the desktop's so its
    // light/dark preference remains readable.
    applyToApplication(look);
    update();
}

void CorvaneApp::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = colors(m_look);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), frameRadius, frameRadius);
    painter.fillPath(frame, c.surface);
    painter.setPen(QPen(c.border, 1));
    painter.drawPath(frame);
}

} // namespace corvane
