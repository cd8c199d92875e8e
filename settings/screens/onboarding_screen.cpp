/*
 * Builds the first-run flow: a top row with close and Skip, a page area where one page per
 * OnboardingStep slides in sideways, and a dot indicator below. Pages are built lazily by
 * ensurePage the first time goTo reaches them; goTo, the slide's finished handler and the first
 * showEvent all end in pageShown, which gives the new page keyboard focus. Skip asks skipFrom
 * where to go given the mandatory steps. OnboardingFrame wraps the screen and lays the enhancement
 * view over it while the notifier's enhance text is set; the try-it page feeds that text through
 * the notifier's cells and takes the accepted result back.
 */
#include "settings/screens/onboarding_screen.h"

#include "core/async.h"
#include "desktop/launch_at_startup_notifier.h"
#include "desktop/shortcut_capture_row.h"
#include "desktop/shortcut_controller.h"
#include "dialogs/controls/action_button.h"
#include "dialogs/controls/themed_label.h"
#include "dialogs/enhancement_view.h"
#include "dialogs/toast.h"
#include "models/local_model_file.h"
#include "models/model_picker_step.h"
#include "settings/app_theme.h"
#include "settings/mascot.h"
#include "settings/onboarding_notifier.h"
#include "settings/preferences_service.h"
#include "settings/screens/screen_pieces.h"
#include "settings/settings_providers.h"
#include "settings/telemetry_consent_notifier.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvane {

namespace {
// Duration of one page slide; both animations run a value from 0 to 1 that the handlers turn into
// positions or widths.
constexpr int slideMs = 300;
constexpr int indicatorMs = 200;
constexpr int pageMargin = 40;
// Also seeded into the notifier as the pending text when the try-it page is built, so the enhance
// shortcut has text to work on before the user types.
const QString tryItSample = QStringLiteral(
    "Help me write a professional email to my team about the upcoming project deadline");

using screen_pieces::ToggleSwitch;

ThemedLabel *headingLabel(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, TextRole::primary, 22, QFont::DemiBold, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setObjectName(QStringLiteral("onboardingHeading"));
    return label;
}

ThemedLabel *bodyLabel(const QString &text, QWidget *parent, TextRole role = TextRole::secondary, int size = 14)
{
    auto *label = new ThemedLabel(text, role, size, QFont::Normal, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

// pageShown looks for the name onboardingContinue to focus this button, so Enter continues;
// renaming it changes which control a page focuses.
ActionButton *continueButton(const QString &label, QWidget *parent)
{
    auto *button = new ActionButton(std::nullopt, label, ActionButton::Kind::primary, parent);
    button->setFullWidth(true);
    button->setObjectName(QStringLiteral("onboardingContinue"));
    return button;
}

QVBoxLayout *pageColumn(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(pageMargin, 8, pageMargin, 8);
    column->setSpacing(10);
    return column;
}

// A rounded chip with a key combination in monospace, 13 px semibold.
class KeyChip : public QLabel {
public:
    KeyChip(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setObjectName(QStringLiteral("keyChip"));
        QFont f(QStringLiteral("monospace"));
        f.setStyleHint(QFont::Monospace);
        f.setPixelSize(13);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        // The colours are written into a style sheet, so they only change when followLook runs
        // this lambda again.
        followLook(this, [this] {
            setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: 5px;"
                                         " padding: 2px 7px; }")
                              .arg(cssColor(currentColors().selectedBackground), cssColor(currentColors().textPrimary)));
        });
    }
};

// A feature card: icon, title and text on the muted card colour with a border.
class FeatureCard : public QWidget {
public:
    FeatureCard(Icon icon, const QString &title, const QString &text, QWidget *parent) : QWidget(parent), m_icon(icon)
    {
        auto *column = new QVBoxLayout(this);
        // The 44-pixel left margin clears the icon painted at x = 14, 18 pixels wide, leaving a
        // 12-pixel gap before the text.
        column->setContentsMargins(44, 12, 14, 12);
        column->setSpacing(3);
        column->addWidget(new ThemedLabel(title, TextRole::primary, 14, QFont::DemiBold, this));
        auto *body = new ThemedLabel(text, TextRole::secondary, 13, QFont::Normal, this);
        body->setWordWrap(true);
        column->addWidget(body);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &c = currentColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surfaceMuted);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // The icon is painted rather than a child widget, so it only follows the theme through the
        // repaint below.
        paintIcon(p, QRectF(14, 14, 18, 18), m_icon, c.textSecondary);
    }
    void changeEvent(QEvent *event) override
    {
        // A palette change repaints the border, fill and icon with the colours current at that
        // time.
        if (event->type() == QEvent::PaletteChange)
            update();
        QWidget::changeEvent(event);
    }

private:
    Icon m_icon;
};

// A switch with its label, the label first.
QWidget *labelledSwitch(const QString &label, ToggleSwitch *toggle, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    line->addWidget(new ThemedLabel(label, TextRole::primary, 13, QFont::Normal, row));
    line->addSpacing(10);
    // The toggle arrives without a parent; this makes the row own it.
    toggle->setParent(row);
    line->addWidget(toggle);
    line->addStretch(1);
    return row;
}

// The try-it field: the sample text, at most three lines high.
class TryItField : public QPlainTextEdit {
public:
    explicit TryItField(QWidget *parent) : QPlainTextEdit(tryItSample, parent)
    {
        setObjectName(QStringLiteral("tryItField"));
        QFont f = font();
        f.setPixelSize(14);
        setFont(f);
        const int line = fontMetrics().lineSpacing();
        // Three line spacings plus 24 pixels for frame and margins; with a 17-pixel line spacing
        // the field is 75 pixels high, and longer text scrolls.
        setFixedHeight(line * 3 + 24);
        // Tab moves focus instead of inserting a tab, so keyboard users can reach the finish
        // button below.
        setTabChangesFocus(true);
    }
};
// The control of `page` a reader meets first, top to bottom (the model choice has no continue
// button). By position, not by the focus chain: the model list is rebuilt as the catalogue
// arrives, which puts its cards behind the controls below it in the chain.
QWidget *firstFocusable(QWidget *page)
{
    QWidget *first = nullptr;
    QPoint firstAt;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        // A scroll area holds controls; it is not one.
        if (!w->isVisibleTo(page) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || qobject_cast<QScrollArea *>(w))
            continue;
        // Compared in page coordinates: smallest y wins and x breaks ties, so a control at (40,
        // 100) beats one at (200, 100), and both lose to one at (300, 90).
        const QPoint at = w->mapTo(page, QPoint(0, 0));
        if (!first || at.y() < firstAt.y() || (at.y() == firstAt.y() && at.x() < firstAt.x())) {
            first = w;
            firstAt = at;
        }
    }
    return first;
}
} // namespace

// Skip is hidden on these steps, and skipFrom never jumps past the first of them.
bool isMandatory(OnboardingStep step)
{
    return step == OnboardingStep::telemetryConsent || step == OnboardingStep::auth
           || step == OnboardingStep::modelPicker;
}

QList<OnboardingStep> onboardingSteps(bool withSignIn)
{
    QList<OnboardingStep> steps{OnboardingStep::welcome,          OnboardingStep::keybindings,
                                OnboardingStep::features,         OnboardingStep::telemetryConsent,
                                OnboardingStep::auth,             OnboardingStep::modelPicker,
                                OnboardingStep::tryIt};
    // The auth step exists only when a sign-in page factory is supplied; without it six steps
    // remain and the indicator shows six dots.
    if (!withSignIn)
        steps.removeAll(OnboardingStep::auth);
    return steps;
}

SkipOutcome skipFrom(const QList<OnboardingStep> &steps, int current, bool canFinishEarly)
{
    // An index out of range or on a mandatory step gives the default outcome: neither finish nor a
    // target, so handleSkip does nothing.
    if (current < 0 || current >= steps.size() || isMandatory(steps.at(current)))
        return {};
    int firstMandatory = -1;
    for (int i = 0; i < steps.size(); ++i) {
        if (isMandatory(steps.at(i))) {
            firstMandatory = i;
            break;
        }
    }
    // With the default seven steps and no early finish, skipping from keybindings (index 1) jumps
    // to telemetryConsent (index 3).
    if (canFinishEarly || firstMandatory < 0)
        return {true, std::nullopt};
    if (current < firstMandatory)
        return {false, firstMandatory};
    // Past the first mandatory step, Skip without early finish does nothing; on the try-it page it
    // stays visible but inert.
    return {};
}

// ---- PageIndicator

PageIndicator::PageIndicator(int count, QWidget *parent) : QWidget(parent), m_count(count)
{
    // The animation's eased progress drives the dot widths; paintEvent reads it on every update.
    setObjectName(QStringLiteral("pageIndicator"));
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(indicatorMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        update();
    });
    setFixedHeight(6);
}

void PageIndicator::setCurrent(int index)
{
    // Restarting from 0 even mid-animation makes the old current dot shrink from full width; a dot
    // caught halfway snaps back to its base width.
    if (index == m_current)
        return;
    m_previous = m_current;
    m_current = index;
    m_progress = 0;
    m_animation->stop();
    m_animation->start();
}

QSize PageIndicator::sizeHint() const
{
    // Current dot 20 wide, the rest 6, with 6-pixel gaps: seven steps give 20 + 36 + 36 = 92
    // pixels.
    return {20 + (m_count - 1) * 6 + (m_count - 1) * 6, 6};
}

void PageIndicator::paintEvent(QPaintEvent *)
{
    const ThemeColors &c = currentColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    qreal total = 0;
    QList<qreal> widths;
    for (int i = 0; i < m_count; ++i) {
        qreal grow = 0;
        if (i == m_current)
            grow = m_progress;
        else if (i == m_previous)
            grow = 1 - m_progress;
        // Grows from 6 to 20; while the previous dot shrinks and the current one grows, their
        // widths always sum to 26, so the row keeps its width and stays centred.
        widths.append(6 + 14 * grow);
        total += widths.last();
    }
    total += (m_count - 1) * 6;
    qreal x = (width() - total) / 2;
    for (int i = 0; i < m_count; ++i) {
        const bool current = i == m_current;
        // The colour jumps to the new dot at once; only the widths animate.
        p.setBrush(current ? c.textPrimary : c.iconMuted);
        p.drawRoundedRect(QRectF(x, 0, widths.at(i), 6), 3, 3);
        x += widths.at(i) + 6;
    }
}

// ---- OnboardingScreen

OnboardingScreen::OnboardingScreen(const SettingsServices &services, OnboardingNotifier &onboarding, Inputs inputs,
                                   QWidget *parent)
    : QWidget(parent), m_services(services), m_onboarding(onboarding), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("OnboardingScreen"));
    setFocusPolicy(Qt::StrongFocus);
    // signInPage is a callable factory; its emptiness decides whether the auth step exists at all.
    m_steps = onboardingSteps(static_cast<bool>(m_services.signInPage));
    // One empty slot per step; ensurePage fills a slot the first time that step is reached.
    m_pages = QList<QWidget *>(m_steps.size(), nullptr);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(10, 8, 18, 0);
    auto *close = new ActionButton(Icon::close, QString(), ActionButton::Kind::text, this);
    close->setObjectName(QStringLiteral("onboardingClose"));
    close->setToolTip(QStringLiteral("Close window"));
    // Escape does the same; Tab goes to the page's own controls.
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.onCloseWindow)
            m_inputs.onCloseWindow();
    });
    top->addWidget(close);
    top->addStretch(1);
    auto *skip = new ActionButton(std::nullopt, QStringLiteral("Skip"), ActionButton::Kind::text, this);
    skip->setObjectName(QStringLiteral("onboardingSkip"));
    connect(skip, &QAbstractButton::clicked, this, [this] { handleSkip(); });
    m_skip = skip;
    top->addWidget(skip);
    column->addLayout(top);

    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("onboardingPages"));
    column->addWidget(m_pageArea, 1);

    m_indicator = new PageIndicator(m_steps.size(), this);
    column->addWidget(m_indicator, 0, Qt::AlignHCenter);

    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(slideMs);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    m_slide->setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation frame re-places both the incoming and the leaving page.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { layoutPages(v.toReal()); });
    // Once the slide ends, the leaving page is hidden, the incoming page is settled at x = 0, and
    // focus moves to it.
    connect(m_slide, &QVariantAnimation::finished, this, [this] {
        if (m_leaving >= 0 && m_pages.value(m_leaving))
            m_pages.at(m_leaving)->hide();
        m_leaving = -1;
        layoutPages(1);
        pageShown();
    });
    // A restart returns to the first page without sliding; goTo ignores it when that page is
    // already current.
    connect(&m_onboarding, &OnboardingNotifier::restarted, this, [this] { goTo(0, false); });

    // Only the first page is built up front; goTo is not called for it, so Skip's visibility is
    // set here directly.
    ensurePage(0)->show();
    m_skip->setVisible(!isMandatory(currentStep()));
}

QWidget *OnboardingScreen::ensurePage(int index)
{
    // The page is hidden and sized to the area as it is now; layoutPages places it again before it
    // is seen.
    if (!m_pages.at(index)) {
        QWidget *page = buildPage(m_steps.at(index));
        page->setParent(m_pageArea);
        page->setGeometry(m_pageArea->rect());
        page->hide();
        m_pages[index] = page;
    }
    return m_pages.at(index);
}

void OnboardingScreen::nextPage()
{
    // On the last step this does nothing; the flow ends through onFinish instead.
    if (m_current + 1 < m_steps.size())
        goTo(m_current + 1);
}

void OnboardingScreen::goTo(int index, bool animate)
{
    if (index < 0 || index >= m_steps.size() || index == m_current)
        return;
    // When interrupted, the page that was sliding out hides at once, and the one that was sliding
    // in becomes the leaving page.
    if (m_slide->state() == QAbstractAnimation::Running) {
        m_slide->stop();
        if (m_leaving >= 0 && m_pages.value(m_leaving))
            m_pages.at(m_leaving)->hide();
    }
    QWidget *incoming = ensurePage(index);
    m_leaving = m_current;
    m_current = index;
    m_indicator->setCurrent(index);
    m_skip->setVisible(!isMandatory(currentStep()));
    incoming->show();
    // Raised so the incoming page slides over the leaving one.
    incoming->raise();
    if (!animate) {
        if (m_pages.value(m_leaving))
            m_pages.at(m_leaving)->hide();
        m_leaving = -1;
        layoutPages(1);
        pageShown();
        return;
    }
    // Starts the incoming page one full width to the side before the animation moves it.
    layoutPages(0);
    m_slide->start();
}

void OnboardingScreen::layoutPages(qreal progress)
{
    const int w = m_pageArea->width();
    const int h = m_pageArea->height();
    // A leaving index of -1 counts as forward. Going forward at width 400 and progress 0.25, the
    // incoming page sits at x = 300 and the leaving page at x = -100.
    const bool forward = m_leaving < m_current;
    const int direction = forward ? 1 : -1;
    if (QWidget *page = m_pages.value(m_current))
        page->setGeometry(qRound(direction * w * (1 - progress)), 0, w, h);
    if (m_leaving >= 0) {
        if (QWidget *page = m_pages.value(m_leaving))
            page->setGeometry(qRound(-direction * w * progress), 0, w, h);
    }
}

void OnboardingScreen::pageShown()
{
    // The page's own first control takes the keyboard, so Enter continues at once.
    QWidget *page = m_pages.value(m_current);
    if (!page)
        return;
    // Order of preference: the continue button, then a text field, then the top-left focusable
    // control, then the screen itself, which takes strong focus so Escape still reaches
    // keyPressEvent.
    if (auto *button = page->findChild<ActionButton *>(QStringLiteral("onboardingContinue")))
        button->setFocus(Qt::OtherFocusReason);
    else if (auto *field = page->findChild<QPlainTextEdit *>())
        field->setFocus(Qt::OtherFocusReason);
    else if (QWidget *first = firstFocusable(page))
        first->setFocus(Qt::TabFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// Entry point for OnboardingFrame to return focus to the page after the enhancement view closes.
void OnboardingScreen::focusPage()
{
    pageShown();
}

void OnboardingScreen::handleSkip()
{
    // An empty canFinishEarly callback counts as false.
    const bool early = m_inputs.canFinishEarly && m_inputs.canFinishEarly();
    const SkipOutcome outcome = skipFrom(m_steps, m_current, early);
    if (outcome.finish) {
        if (m_inputs.onSkipToEnd)
            m_inputs.onSkipToEnd();
    } else if (outcome.goTo) {
        goTo(*outcome.goTo);
    }
}

void OnboardingScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape reaches this handler only when no focused child handled it first.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (m_inputs.onCloseWindow)
            m_inputs.onCloseWindow();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the pages sized to the area, at the slide's current progress while it runs and settled
    // otherwise.
    layoutPages(m_slide->state() == QAbstractAnimation::Running ? m_slide->currentValue().toReal() : 1);
}

void OnboardingScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show moves focus; later shows keep whatever focus the user left.
    if (m_opened)
        return;
    m_opened = true;
    // Deferred to the event loop so the activation and layout run after the show has been
    // processed and the page area has its size.
    QTimer::singleShot(0, this, [this] {
        // The first-run window is new to the desktop: ask for the keyboard, then give it to the
        // page.
        window()->activateWindow();
        layoutPages(1);
        pageShown();
    });
}

QWidget *OnboardingScreen::buildPage(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome: return welcomePage();
    case OnboardingStep::keybindings: return keybindingsPage();
    case OnboardingStep::features: return featuresPage();
    case OnboardingStep::telemetryConsent: return consentPage();
    case OnboardingStep::auth:
        // The sign-in page calls nextPage when it is done; it has no continue button from this
        // file.
        return m_services.signInPage([this] { nextPage(); }, m_pageArea);
    case OnboardingStep::modelPicker: return modelPage();
    case OnboardingStep::tryIt: return tryItPage();
    }
    return new QWidget(m_pageArea);
}

QWidget *OnboardingScreen::welcomePage()
{
    auto *page = new QWidget(m_pageArea);
    page->setObjectName(QStringLiteral("WelcomeStep"));
    auto *column = pageColumn(page);
    column->addStretch(1);
    column->addWidget(new Buddy(BuddyMood::neutral, 88, page), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(headingLabel(QStringLiteral("Welcome to Corvane"), page));
    column->addWidget(bodyLabel(QStringLiteral("Every prompt you use should be your best prompt.\n"
                                               "Save, search, and retrieve your prompts instantly."),
                                page));
    column->addStretch(1);
    auto *start = continueButton(QStringLiteral("Get Started"), page);
    connect(start, &QAbstractButton::clicked, this, [this] { nextPage(); });
    column->addWidget(start);
    return page;
}

QWidget *OnboardingScreen::keybindingsPage()
{
    auto *page = new QWidget(m_pageArea);
    page->setObjectName(QStringLiteral("KeybindingsStep"));
    auto *column = pageColumn(page);
    column->addStretch(1);
    column->addWidget(headingLabel(QStringLiteral("Your Shortcuts"), page));
    column->addWidget(bodyLabel(QStringLiteral("These work from any application. Click a shortcut to change it."), page));
    column->addSpacing(12);
    QPointer<QWidget> over = this;
    // Guarded by a QPointer so a row reporting after the screen is gone shows no toast.
    const ShortcutNotifier notify = [over](ShortcutNotice notice, const QString &message) {
        if (!over)
            return;
        notice == ShortcutNotice::warning ? Toast::showWarning(over, message) : Toast::showError(over, message);
    };
    for (ShortcutAction action :
         {ShortcutAction::openPalette, ShortcutAction::saveNewPrompt, ShortcutAction::enhanceText})
        column->addWidget(new ShortcutCaptureRow(action, m_services.shortcuts, notify, page));
    column->addStretch(1);
    auto *next = continueButton(QStringLiteral("Next"), page);
    connect(next, &QAbstractButton::clicked, this, [this] { nextPage(); });
    column->addWidget(next);
    return page;
}

QWidget *OnboardingScreen::featuresPage()
{
    auto *page = new QWidget(m_pageArea);
    page->setObjectName(QStringLiteral("FeaturesStep"));
    auto *column = pageColumn(page);
    column->addStretch(1);
    column->addWidget(headingLabel(QStringLiteral("Good to Know"), page));
    column->addWidget(bodyLabel(QStringLiteral("A couple of handy features"), page));
    column->addSpacing(8);
    column->addWidget(new FeatureCard(Icon::info, QStringLiteral("System Tray"),
                                      QStringLiteral("Corvane is always available from the system tray icon. No need "
                                                     "to keep a window open."),
                                      page));
    column->addWidget(new FeatureCard(Icon::enhancement, QStringLiteral("Context Overlay"),
                                      QStringLiteral("When enabled, selecting text shows a floating button so you can "
                                                     "enhance instantly without any shortcut."),
                                      page));
    column->addSpacing(6);
    // Created without a parent; labelledSwitch gives it one.
    auto *launch = new ToggleSwitch;
    launch->setObjectName(QStringLiteral("onboardingLaunchSwitch"));
    LaunchAtStartupNotifier *notifier = m_services.launchAtStartup;
    // Without a notifier the switch stays disabled, and the value it shows is not read from
    // anywhere.
    launch->setEnabled(notifier != nullptr);
    if (notifier) {
        launch->setChecked(notifier->value());
        connect(notifier, &Observable::changed, launch, [launch, notifier] {
            // Blocking signals keeps an outside change from firing toggled, which would write the
            // same value back.
            const QSignalBlocker block(launch);
            launch->setChecked(notifier->value());
        });
        connect(launch, &QAbstractButton::toggled, this, [this, notifier](bool on) {
            QPointer<QWidget> over = this;
            // The notifier, the state and the guard are passed as parameters, not captures:
            // parameters are copied into the coroutine frame, while captures would live in the
            // temporary lambda that is gone after the call.
            startDetached([](LaunchAtStartupNotifier *notifier, bool on, QPointer<QWidget> over) -> QCoro::Task<void> {
                try {
                    co_await notifier->setEnabled(on);
                } catch (...) {
                    // The toast appears only if the screen still exists when the write fails.
                    if (over)
                        Toast::showError(over, QStringLiteral("The start-up setting could not be saved."));
                }
            }(notifier, on, over));
        });
    }
    column->addWidget(labelledSwitch(QStringLiteral("Launch on startup"), launch, page));
    column->addStretch(1);
    auto *next = continueButton(QStringLiteral("Next"), page);
    connect(next, &QAbstractButton::clicked, this, [this] { nextPage(); });
    column->addWidget(next);
    return page;
}

QWidget *OnboardingScreen::consentPage()
{
    auto *page = new QWidget(m_pageArea);
    page->setObjectName(QStringLiteral("TelemetryConsentStep"));
    auto *column = pageColumn(page);
    column->addStretch(1);
    auto *icon = new screen_pieces::BrandIcon(40, page);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(headingLabel(QStringLiteral("Help us improve Corvane"), page));
    column->addWidget(bodyLabel(QStringLiteral("Share anonymous usage data to help us understand which features "
                                               "matter most. No prompts, content, or personally identifiable "
                                               "information is ever collected."),
                                page));
    column->addWidget(bodyLabel(QStringLiteral("You can change this at any time in Settings → Privacy."), page,
                                TextRole::tertiary, 12));
    column->addSpacing(8);
    auto *share = new ToggleSwitch;
    share->setObjectName(QStringLiteral("onboardingUsageSwitch"));
    // Off by default; nothing is stored until Continue is pressed.
    share->setChecked(false);
    column->addWidget(labelledSwitch(QStringLiteral("Share anonymous usage data"), share, page));
    column->addStretch(1);
    auto *next = continueButton(QStringLiteral("Continue"), page);
    connect(next, &QAbstractButton::clicked, this, [this, share] {
        // Leaving the switch off is an answer too: refused.
        if (m_services.settings)
            startDetached([](TelemetryConsentNotifier *consent, bool granted) -> QCoro::Task<void> {
                try {
                    // A failed write is swallowed; the flow continues either way.
                    co_await consent->setGranted(granted);
                } catch (...) {
                }
            }(&m_services.settings->telemetryConsentProvider(), share->isChecked()));
        nextPage();
    });
    column->addWidget(next);
    return page;
}

QWidget *OnboardingScreen::modelPage()
{
    auto *page = new QWidget(m_pageArea);
    page->setObjectName(QStringLiteral("ModelPickerPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(8, 0, 8, 0);
    // Without a models service only a notice is shown; the page offers no control of its own.
    if (!m_services.models) {
        column->addWidget(bodyLabel(QStringLiteral("Local models are not available in this build."), page));
        return page;
    }
    QPointer<OnboardingScreen> self = this;
    // The step check keeps a late completion from advancing from another page; the QPointer keeps
    // it from touching a destroyed screen.
    column->addWidget(new ModelPickerStep(*m_services.models, [self] {
        if (self && self->currentStep() == OnboardingStep::modelPicker)
            self->nextPage();
    }, page), 1);
    // Offline machines and users who already have a model get through here too. In line with
    // the picker's own content, and clear of the page indicator below.
    auto *local = new LocalModelFileChooser(*m_services.models, page);
    auto *localRow = new QHBoxLayout;
    localRow->setContentsMargins(24, 0, 24, 10);
    localRow->addWidget(local);
    column->addLayout(localRow);
    return page;
}

QWidget *OnboardingScreen::tryItPage()
{
    auto *page = new QWidget(m_pageArea);
    page->setObjectName(QStringLiteral("TryItStep"));
    auto *column = pageColumn(page);
    column->addStretch(1);
    column->addWidget(new Buddy(BuddyMood::happy, 72, page), 0, Qt::AlignHCenter);
    column->addWidget(headingLabel(QStringLiteral("Now, try it yourself!"), page));
    auto *field = new TryItField(page);
    column->addWidget(field);
    const auto bindingOf = [this](ShortcutAction action) {
        // Without a shortcut controller the chips show the default bindings.
        return m_services.shortcuts ? m_services.shortcuts->bindingFor(action).displayString()
                                    : ShortcutBinding::defaultFor(action).displayString();
    };
    auto *instruction = new QHBoxLayout;
    instruction->addStretch(1);
    instruction->addWidget(new ThemedLabel(QStringLiteral("Select the text above and press "), TextRole::secondary, 14,
                                           QFont::Normal, page));
    auto *enhanceChip = new KeyChip(bindingOf(ShortcutAction::enhanceText), page);
    enhanceChip->setObjectName(QStringLiteral("tryItEnhanceChip"));
    instruction->addWidget(enhanceChip);
    instruction->addStretch(1);
    column->addLayout(instruction);
    // The flow ends with the window hidden; say how to bring the library back.
    auto *palette = new QHBoxLayout;
    palette->addStretch(1);
    palette->addWidget(new ThemedLabel(QStringLiteral("Afterwards, open your prompt library from any app with "),
                                       TextRole::tertiary, 13, QFont::Normal, page));
    auto *paletteChip = new KeyChip(bindingOf(ShortcutAction::openPalette), page);
    paletteChip->setObjectName(QStringLiteral("tryItPaletteChip"));
    palette->addWidget(paletteChip);
    palette->addStretch(1);
    column->addLayout(palette);
    if (m_services.shortcuts)
        connect(m_services.shortcuts, &ShortcutController::changed, page, [enhanceChip, paletteChip, bindingOf] {
            enhanceChip->setText(bindingOf(ShortcutAction::enhanceText));
            paletteChip->setText(bindingOf(ShortcutAction::openPalette));
        });
    column->addStretch(1);
    auto *finish = continueButton(QStringLiteral("Got it, let's try!"), page);
    // Renamed away from onboardingContinue, so pageShown focuses the try-it field instead of this
    // button.
    finish->setObjectName(QStringLiteral("onboardingFinish"));
    connect(finish, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.onFinish)
            m_inputs.onFinish();
    });
    column->addWidget(finish);

    // Seeded at build time so the pending text matches the field before any edit.
    m_onboarding.pendingEnhanceText().set(field->toPlainText());
    connect(field, &QPlainTextEdit::textChanged, this,
            [this, field] { m_onboarding.pendingEnhanceText().set(field->toPlainText()); });
    connect(&m_onboarding.enhancedResult(), &Observable::changed, field, [this, field] {
        const std::optional<QString> result = m_onboarding.enhancedResult().get();
        // Clearing the result below notifies again; this empty check makes that second call return
        // at once.
        if (!result || result->isEmpty())
            return;
        field->setPlainText(*result);
        // The cursor goes to the end so the user can keep typing after the result.
        field->moveCursor(QTextCursor::End);
        m_onboarding.pendingEnhanceText().set(*result);
        m_onboarding.enhancedResult().set(std::nullopt);
    });
    return page;
}

// ---- OnboardingFrame

namespace {
// The enhancement view covers the screen within the frame's rounded edge: inside its 1-pixel
// border, with the frame's inner corner radius, so the frame's own corners and border stay.
void coverFrame(QWidget *view, const QRect &frame)
{
    // Inset by 1 pixel so the frame's border stays visible; with an 11-pixel radius matching its
    // inner corner. For a 600 × 400 frame the mask is a rounded rectangle from (1, 1), 598 × 398.
    constexpr qreal kInnerRadius = 11;
    view->setGeometry(frame);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(view->rect()).adjusted(1, 1, -1, -1), kInnerRadius, kInnerRadius);
    // The path is flattened to an integer polygon, because a region mask takes no curves.
    view->setMask(QRegion(inner.toFillPolygon().toPolygon()));
}
} // namespace

OnboardingFrame::OnboardingFrame(const SettingsServices &services, OnboardingNotifier &onboarding,
                                 EnhancementViewFactory *enhancement, OnboardingScreen::Inputs inputs, QWidget *parent)
    : QWidget(parent), m_onboarding(onboarding), m_enhancement(enhancement)
{
    setObjectName(QStringLiteral("OnboardingFrame"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_screen = new OnboardingScreen(services, onboarding, std::move(inputs), this);
    column->addWidget(m_screen);
    // Every change of the enhance text opens, replaces or closes the overlay.
    connect(&m_onboarding.enhanceText(), &Observable::changed, this, [this] { followEnhanceText(); });
    // Applies the current state at once, so text already set when the frame is built opens the
    // view immediately.
    followEnhanceText();
}

void OnboardingFrame::followEnhanceText()
{
    const std::optional<QString> text = m_onboarding.enhanceText().get();
    if (!text) {
        if (m_overlay) {
            // Deleted later because the clear can come from the view's own callbacks, while its
            // code is still running.
            m_overlay->deleteLater();
            m_overlay = nullptr;
            // Back where the user was: the try-it field, holding the result.
            m_screen->focusPage();
        }
        return;
    }
    // New text while a view is shown replaces that view with a fresh one.
    if (m_overlay)
        m_overlay->deleteLater();
    EnhancementViewCallbacks callbacks;
    OnboardingNotifier *onboarding = &m_onboarding;
    // The callbacks capture the notifier, not the frame, and end the view by clearing the text,
    // which comes back into this method.
    callbacks.onClose = [onboarding] { onboarding->enhanceText().set(std::nullopt); };
    // The result is set before the text is cleared, so the try-it field already holds it when the
    // overlay closes and focus returns to it.
    const auto accept = [onboarding](const QString &enhanced) {
        onboarding->enhancedResult().set(enhanced);
        onboarding->enhanceText().set(std::nullopt);
    };
    callbacks.onAccept = accept;
    // Saving to the library is handled exactly like accepting here.
    callbacks.onSaveToLibrary = accept;
    QWidget *view = nullptr;
    if (m_enhancement) {
        view = m_enhancement->createEnhancementView(*text, QStringLiteral("onboarding"), std::move(callbacks), this);
    } else {
        auto *unavailable = new QWidget(this);
        auto *column = new QVBoxLayout(unavailable);
        column->addStretch(1);
        column->addWidget(bodyLabel(QStringLiteral("Prompt enhancement is not available in this build."), unavailable));
        auto *close = new ActionButton(std::nullopt, QStringLiteral("Close"), ActionButton::Kind::secondary, unavailable);
        connect(close, &QAbstractButton::clicked, this, [onboarding] { onboarding->enhanceText().set(std::nullopt); });
        column->addWidget(close, 0, Qt::AlignHCenter);
        column->addStretch(1);
        view = unavailable;
    }
    // Keeps a name the factory gave the view; only an unnamed view gets onboardingEnhancement.
    view->setObjectName(view->objectName().isEmpty() ? QStringLiteral("onboardingEnhancement") : view->objectName());
    // Fills its background so the screen underneath does not show through.
    view->setAutoFillBackground(true);
    coverFrame(view, rect());
    view->raise();
    view->show();
    view->setFocus(Qt::OtherFocusReason);
    m_overlay = view;
}

void OnboardingFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The mask is recomputed for the new size, so the view keeps covering the frame inside its
    // border.
    if (m_overlay)
        coverFrame(m_overlay, rect());
}

} // namespace corvane
