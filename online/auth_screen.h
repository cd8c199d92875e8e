#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace corvane {

class ActionButton;
class AuthNotifier;

// The sign-in page of onboarding: "Sign in" and "Create account" open the account service's
// page in the browser; while the browser round trip runs, a spinner with "Waiting for
// browser..." and a "Cancel" link. Once the user is signed in it calls `next`. UI thread only.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    AuthScreen(AuthNotifier &auth, std::function<void()> next, QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    QString message() const { return m_message; }

private:
    void signIn(bool signUp);
    void cancel();
    void render();

    AuthNotifier &m_auth;
    std::function<void()> m_next;
    bool m_busy = false;
    QString m_message;
    QWidget *m_actions = nullptr;
    QVBoxLayout *m_actionsLayout = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLabel *m_noticeLabel = nullptr;
};

} // namespace corvane
