/*
 * Builds a placeholder screen: the shared header with a Back button, a divider, then a centred
 * sparkle mark, title and note between two equal stretches. The Back button and Escape both go
 * through back(), which calls the host's onBack. The view takes focus each time it is shown.
 */
#include "dialogs/enhancement_unavailable_view.h"

#include "dialogs/controls/action_button.h"
#include "dialogs/controls/icons.h"
#include "dialogs/controls/themed_label.h"
#include "dialogs/dialog_frame.h"
#include "settings/app_theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {
// A 48-pixel rounded tile with the enhancement icon centred in a 24-pixel square. It is painted
// from the current theme colours on every repaint.
class SparkleMark : public QWidget {
public:
    SparkleMark() { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(currentColors().surfaceMuted);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
        paintIcon(painter, QRectF(12, 12, 24, 24), Icon::enhancement, currentColors().iconMuted);
    }
};
} // namespace

EnhancementUnavailableView::EnhancementUnavailableView(std::function<void()> onBack, QWidget *parent)
    : QWidget(parent), m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("enhancementUnavailableView"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *backButton = new ActionButton(Icon::back, tr("Back"), ActionButton::Kind::text);
    backButton->setObjectName(QStringLiteral("backButton"));
    connect(backButton, &QAbstractButton::clicked, this, [this] { back(); });
    layout->addWidget(dialogHeader(backButton, tr("Enhance Prompt"), nullptr));
    layout->addWidget(new Divider);
    layout->addStretch(1);
    layout->addWidget(new SparkleMark, 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    auto *title = new ThemedLabel(tr("Enhancement is not available yet"), TextRole::primary, 16, QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(6);
    auto *note = new ThemedLabel(tr("Your prompt is unchanged. Press Esc to go back to it."), TextRole::tertiary, 13);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    layout->addStretch(1);
}

void EnhancementUnavailableView::back()
{
    if (m_onBack) {
        // Calling a copy keeps the callable alive even if onBack destroys this view, and the
        // member along with it.
        auto onBack = m_onBack;
        onBack();
    }
}

void EnhancementUnavailableView::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed here. Other keys go to QWidget's handler, which ignores them so they
    // propagate to the parent.
    if (event->key() == Qt::Key_Escape) {
        back();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EnhancementUnavailableView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The StrongFocus policy set in the constructor lets the view take focus here. Without this,
    // Escape would go to whichever widget held focus before.
    setFocus(Qt::OtherFocusReason);
}

} // namespace corvane
