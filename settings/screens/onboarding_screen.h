#pragma once

#include "settings/screens/settings_services.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QVariantAnimation;

namespace corvane {

class EnhancementViewFactory;
class OnboardingNotifier;

// The first-run walkthrough's pages, in order. isMandatory: no Skip on that page.
enum class OnboardingStep { welcome, keybindings, features, telemetryConsent, auth, modelPicker, tryIt };
bool isMandatory(OnboardingStep step);

// The steps of a flow: all seven, less the sign-in page when there is no account service to sign
// in to.
QList<OnboardingStep> onboardingSteps(bool withSignIn);

// What Skip does from `current`: finish (true), go to a page (its index), or nothing.
struct SkipOutcome {
    bool finish = false;
    std::optional<int> goTo;
};
SkipOutcome skipFrom(const QList<OnboardingStep> &steps, int current, bool canFinishEarly);

// One bar per page: 6 pixels high, 20 wide for the current page and 6 for the others, moving over
// 200 ms.
class PageIndicator : public QWidget {
    Q_OBJECT
public:
    PageIndicator(int count, QWidget *parent = nullptr);
    void setCurrent(int index);
    int current() const { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count;
    int m_current = 0;
    int m_previous = 0;
    qreal m_progress = 1;
    QVariantAnimation *m_animation;
};

// The onboarding screen: a top bar with the close button ("Close window") and Skip, the pages
// (built when first reached, sliding over 300 ms), and the page indicator. Escape and the close
// button hide the window and leave onboarding in progress. UI thread only.
class OnboardingScreen : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::function<void()> onFinish;
        std::function<void()> onSkipToEnd;
        std::function<void()> onCloseWindow;
        // Read when Skip is pressed.
        std::function<bool()> canFinishEarly;
    };

    OnboardingScreen(const SettingsServices &services, OnboardingNotifier &onboarding, Inputs inputs,
                     QWidget *parent = nullptr);

    const QList<OnboardingStep> &steps() const { return m_steps; }
    int currentIndex() const { return m_current; }
    OnboardingStep currentStep() const { return m_steps.at(m_current); }
    QWidget *page(int index) const { return m_pages.value(index); }
    QWidget *skipLink() const { return m_skip; }

    void nextPage();
    // Animated unless `animate` is false (a replay starts at once on the first page).
    void goTo(int index, bool animate = true);
    void handleSkip();
    // Gives the keyboard to the current page's first control, as when the page was reached.
    void focusPage();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *ensurePage(int index);
    QWidget *buildPage(OnboardingStep step);
    QWidget *welcomePage();
    QWidget *keybindingsPage();
    QWidget *featuresPage();
    QWidget *consentPage();
    QWidget *modelPage();
    QWidget *tryItPage();
    void layoutPages(qreal progress);
    void pageShown();

    SettingsServices m_services;
    OnboardingNotifier &m_onboarding;
    Inputs m_inputs;
    QList<OnboardingStep> m_steps;
    QList<QWidget *> m_pages;
    QWidget *m_pageArea;
    QWidget *m_skip;
    PageIndicator *m_indicator;
    QVariantAnimation *m_slide;
    int m_current = 0;
    int m_leaving = -1;
    bool m_opened = false;
};

// The onboarding frame's content: the onboarding screen, with the enhancement view laid over it
// while the try-it text is being enhanced. UI thread only.
class OnboardingFrame : public QWidget {
    Q_OBJECT
public:
    OnboardingFrame(const SettingsServices &services, OnboardingNotifier &onboarding,
                    EnhancementViewFactory *enhancement, OnboardingScreen::Inputs inputs, QWidget *parent = nullptr);

    OnboardingScreen *screen() const { return m_screen; }
    QWidget *enhancementView() const { return m_overlay; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void followEnhanceText();

    OnboardingNotifier &m_onboarding;
    EnhancementViewFactory *m_enhancement;
    OnboardingScreen *m_screen;
    QPointer<QWidget> m_overlay;
};

} // namespace corvane
