/*
 * Builds a bordered warning panel with a title, an explanation and a settings button, and keeps
 * the button's enabled state in step with the service cell. Both the constructor and the cell's
 * changed signal go through refresh; a click reads the cell again and asks only a service present
 * at that moment.
 */
#include "settings/screens/accessibility_permission_notice.h"

#include "core/async.h"
#include "desktop/context_overlay_service.h"
#include "dialogs/controls/action_button.h"
#include "dialogs/controls/themed_label.h"
#include "settings/app_theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {
// Painted twice in paintEvent: at 10 % alpha for the fill and 45 % for the border.
const QColor warningColor = QColor::fromRgb(0xF59E0B);
}

AccessibilityPermissionNotice::AccessibilityPermissionNotice(Cell<QPointer<ContextOverlayService>> *service,
                                                             QWidget *parent)
    : QWidget(parent), m_service(service)
{
    setObjectName(QStringLiteral("AccessibilityPermissionNotice"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    column->addWidget(new ThemedLabel(QStringLiteral("Accessibility permission needed"), TextRole::primary, 13,
                                      QFont::DemiBold, this));
    auto *text = new ThemedLabel(QStringLiteral("The button cannot appear until Corvane is allowed to read selected "
                                                "text in other apps."),
                                 TextRole::secondary, 12, QFont::Normal, this);
    text->setWordWrap(true);
    column->addWidget(text);
    m_button = new ActionButton(Icon::settings, QStringLiteral("Open System Settings"), ActionButton::Kind::secondary,
                                this);
    m_button->setObjectName(QStringLiteral("openSystemSettingsButton"));
    column->addWidget(m_button, 0, Qt::AlignLeft);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        // The QPointer turns null once the service object is destroyed, so this check holds even
        // if refresh has not run since.
        if (m_service && m_service->get())
            startDetached(m_service->get()->requestPermission());
    });
    if (m_service)
        connect(m_service, &Observable::changed, this, [this] { refresh(); });
    // Sets the initial state; a QWidget starts enabled, so without this the button would be
    // clickable with no service.
    refresh();
}

void AccessibilityPermissionNotice::refresh()
{
    m_button->setEnabled(m_service && m_service->get());
}

void AccessibilityPermissionNotice::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = warningColor;
    fill.setAlphaF(0.10);
    QColor edge = warningColor;
    edge.setAlphaF(0.45);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    // The half-pixel inset puts the 1-pixel antialiased border on pixel centres so it is not
    // clipped at the widget's edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace corvane
