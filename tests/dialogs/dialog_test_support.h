#pragma once

#include "core/telemetry.h"
#include "dialogs/toast.h"
#include "library/library_providers.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvane::testing {

// Keeps every event handed to it, in order.
class RecordingTelemetry : public TelemetrySink {
public:
    void track(const QString &event, const QVariantMap &properties = {}) override
    {
        events.append({event, properties});
    }
    QStringList names() const;
    QList<QPair<QString, QVariantMap>> events;
};

// A clock the test moves by hand: scheduled actions run when advance() passes their time.
class ManualToastClock : public ToastClock {
public:
    qint64 nowMs() const override { return m_now; }
    void schedule(int delayMs, QObject *context, std::function<void()> action) override;
    void advance(qint64 ms);

private:
    struct Pending {
        qint64 at;
        quint64 order;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    qint64 m_now = 1000;
    quint64 m_order = 0;
    QList<Pending> m_pending;
};

// Applies the default light or dark look to the whole application.
void applyLook(bool dark);

// A frameless window the size of the palette that draws the palette's rounded surface frame and
// holds one dialog filling it, as the palette shows them.
class HostWindow : public QWidget {
public:
    HostWindow();
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_content;
};

// Shows the window and waits until it is exposed and active.
bool showAndActivate(QWidget *window);

// A real prompt store in a temporary directory.
struct TempLibrary {
    TempLibrary();
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<LibraryProviders> library;
};

// Saves a picture of the window under the build folder (dialog-screenshots/NAME.png) and
// returns its path.
QString saveScreenshot(QWidget *window, const QString &name);

} // namespace corvane::testing
