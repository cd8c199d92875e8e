/*
 * The onboarding page that starts a browser sign-in through AuthNotifier and shows its progress.
 * Every change in the notifier's state, or in the service's secure-store notice, calls render.
 * render throws away the action area and rebuilds it in one of three forms: waiting with a spinner
 * and Cancel, signed in with Continue, or the Sign in and Create account buttons. signIn sets
 * m_busy and runs the sign-in as a detached coroutine that checks the screen still exists before
 * touching it. cancel asks the notifier to drop the attempt and clears the busy flag at once.
 */
#include "online/auth_screen.h"

#include "core/async.h"
#include "dialogs/controls/action_button.h"
#include "dialogs/controls/themed_label.h"
#include "online/auth_service.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {
// Fixed colours that do not follow the theme's text roles: the first is for the sign-in error
// message, the second for the storage notice.
const QColor errorRed(0xEF, 0x44, 0x44);
const QColor noticeAmber(0xF5, 0x9E, 0x0B);

// A small turning arc in the look's secondary text colour.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        // Ticks of 50 ms that each turn 30 degrees give a full turn every 12 ticks, which is 600
        // ms.
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        // The timer runs for the widget's whole life. The spinner is destroyed with its box when
        // render rebuilds the action area.
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(textColor(TextRole::secondary), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // QPainter angles are in sixteenths of a degree and count counter-clockwise, so negating
        // m_angle makes the 270-degree arc turn clockwise. The arc sits inside a 2-pixel margin of
        // the 16-pixel box.
        painter.drawArc(QRectF(2, 2, 12, 12), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

QLabel *colouredLabel(const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    // Plain text, so a message holding < or & is shown literally instead of being read as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colour)));
    return label;
}

ThemedLabel *centred(const QString &text, TextRole role, int size, QFont::Weight weight, QWidget *parent)
{
    auto *label = new ThemedLabel(text, role, size, weight, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}
} // namespace

AuthScreen::AuthScreen(AuthNotifier &auth, std::function<void()> next, QWidget *parent)
    : QWidget(parent), m_auth(auth), m_next(std::move(next))
{
    setObjectName(QStringLiteral("AuthScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 8, 40, 8);
    column->setSpacing(10);
    column->addStretch(1);
    auto *heading = centred(QStringLiteral("Corvane"), TextRole::primary, 22, QFont::DemiBold, this);
    heading->setObjectName(QStringLiteral("onboardingHeading"));
    column->addWidget(heading);
    column->addWidget(centred(QStringLiteral("Your best prompts, always ready."), TextRole::secondary, 14,
                              QFont::Normal, this));
    column->addWidget(centred(QStringLiteral("Sign in, or create an account to get started."), TextRole::tertiary, 13,
                              QFont::Normal, this));
    column->addSpacing(12);
    m_actions = new QWidget(this);
    m_actionsLayout = new QVBoxLayout(m_actions);
    m_actionsLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_actions);
    m_messageLabel = colouredLabel(errorRed, this);
    m_messageLabel->setObjectName(QStringLiteral("authMessage"));
    column->addWidget(m_messageLabel);
    m_noticeLabel = colouredLabel(noticeAmber, this);
    m_noticeLabel->setObjectName(QStringLiteral("authStorageNotice"));
    column->addWidget(m_noticeLabel);
    column->addStretch(1);

    // Both sources trigger a full rebuild. The direct call below makes the first frame match the
    // current state.
    connect(&m_auth, &Observable::changed, this, [this] { render(); });
    connect(&m_auth.service().secureStoreNotice(), &Observable::changed, this, [this] { render(); });
    render();
}

void AuthScreen::render()
{
    // Old widgets are hidden at once but deleted later, because the click that caused this render
    // may still be running inside one of them, such as the Cancel button's clicked handler.
    while (QLayoutItem *item = m_actionsLayout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // All new widgets hang under one body widget, so the next render removes them as a single
    // layout item.
    auto *body = new QWidget(m_actions);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_actionsLayout->addWidget(body);

    const AuthState state = m_auth.get();
    // m_busy covers the time between the click and the notifier reporting waitingForBrowser, so
    // the spinner replaces the buttons at once.
    if (m_busy || state.waitingForBrowser) {
        auto *box = new QWidget(body);
        box->setObjectName(QStringLiteral("authWaiting"));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 8, 0, 8);
        row->addStretch(1);
        row->addWidget(new Spinner(box));
        row->addWidget(new ThemedLabel(QStringLiteral("Waiting for browser..."), TextRole::secondary, 13,
                                       QFont::Normal, box));
        row->addStretch(1);
        layout->addWidget(box);
        auto *cancel = new ActionButton(std::nullopt, QStringLiteral("Cancel"), ActionButton::Kind::text, body);
        cancel->setObjectName(QStringLiteral("authCancel"));
        connect(cancel, &QAbstractButton::clicked, this, [this] { this->cancel(); });
        layout->addWidget(cancel, 0, Qt::AlignHCenter);
    } else if (state.status == AuthStatus::authenticated && state.user) {
        // Reached again (a replayed onboarding) while signed in: nothing to do but go on.
        layout->addWidget(centred(QStringLiteral("Signed in as ") + state.user->email, TextRole::secondary, 13,
                                  QFont::Normal, body));
        auto *next = new ActionButton(std::nullopt, QStringLiteral("Continue"), ActionButton::Kind::primary, body);
        next->setObjectName(QStringLiteral("onboardingContinue"));
        next->setFullWidth(true);
        // m_next may be empty; the click then does nothing.
        connect(next, &QAbstractButton::clicked, this, [this] {
            if (m_next)
                m_next();
        });
        layout->addWidget(next);
    } else {
        auto *signIn = new ActionButton(std::nullopt, QStringLiteral("Sign in"), ActionButton::Kind::primary, body);
        signIn->setObjectName(QStringLiteral("authSignIn"));
        signIn->setFullWidth(true);
        connect(signIn, &QAbstractButton::clicked, this, [this] { this->signIn(false); });
        layout->addWidget(signIn);
        auto *create = new ActionButton(std::nullopt, QStringLiteral("Create account"), ActionButton::Kind::secondary,
                                        body);
        create->setObjectName(QStringLiteral("authCreateAccount"));
        create->setFullWidth(true);
        connect(create, &QAbstractButton::clicked, this, [this] { this->signIn(true); });
        layout->addWidget(create);
    }
    // The error message and the storage notice are refreshed on every render and hidden when
    // empty, so they take no space.
    m_messageLabel->setText(m_message);
    m_messageLabel->setVisible(!m_message.isEmpty());
    const QString notice = m_auth.service().secureStoreNotice().get();
    m_noticeLabel->setText(notice);
    m_noticeLabel->setVisible(!notice.isEmpty());
}

void AuthScreen::signIn(bool signUp)
{
    // A second click while an attempt runs is ignored.
    if (m_busy)
        return;
    m_busy = true;
    // The previous error is cleared before this render, so the old message goes away together with
    // the buttons.
    m_message.clear();
    render();
    // The coroutine gets a QPointer and the notifier's address rather than using this, because it
    // can outlive the screen. After the await it touches members only if self is still set. The
    // notifier must stay alive until the coroutine ends.
    startDetached([](QPointer<AuthScreen> self, AuthNotifier *auth, bool signUp) -> QCoro::Task<void> {
        const std::optional<QString> code = co_await auth->signInWithBrowser(signUp);
        if (!self)
            co_return;
        self->m_busy = false;
        const AuthState state = auth->get();
        // On success the signed-in form is rendered first, then control passes to m_next.
        if (state.status == AuthStatus::authenticated) {
            self->render();
            if (self->m_next)
                self->m_next();
            co_return;
        }
        // A cancelled attempt, whether from Cancel or a newer sign-in, comes back with no message.
        // Any other failure shows the notifier's error text, or a generic one if there is none.
        if (code != QLatin1String("sign_in_cancelled"))
            self->m_message = state.errorMessage.value_or(QStringLiteral("Sign in failed."));
        self->render();
    }(this, &m_auth, signUp));
}

void AuthScreen::cancel()
{
    // The notifier's cancel runs detached. The screen drops the spinner immediately instead of
    // waiting for it. The pending signIn coroutine later gets the cancelled code and leaves the
    // message empty.
    startDetached(m_auth.cancelSignIn());
    m_busy = false;
    m_message.clear();
    render();
}

} // namespace corvane
