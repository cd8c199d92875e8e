#pragma once

#include "core/observable.h"

#include <QPointer>
#include <QWidget>

namespace corvane {

class ActionButton;
class ContextOverlayService;

// The warning panel under "Show while selecting text" while the overlay may not read other
// applications' text: a title, why, and "Open System Settings", which asks the running overlay
// service for the permission (disabled while no overlay service runs). UI thread only.
class AccessibilityPermissionNotice : public QWidget {
    Q_OBJECT
public:
    // `service` may be null (the button is then always disabled). Not owned.
    explicit AccessibilityPermissionNotice(Cell<QPointer<ContextOverlayService>> *service, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    Cell<QPointer<ContextOverlayService>> *m_service;
    ActionButton *m_button;
};

} // namespace corvane
