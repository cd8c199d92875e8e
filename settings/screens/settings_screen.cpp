/*
 * Builds the Settings and About screens from the services and callbacks passed in. The Settings
 * screen stacks a title bar, a scroll area holding sections added in a fixed order, and a close
 * footer. Each section mirrors a notifier's value into a control and sends user changes back
 * through runGuarded, which runs the write detached and shows a toast if it fails. The account
 * section, the overlay notice and the first-show scroll keep their widgets in members so later
 * signals and afterFirstFrame can reach them. The About screen is built once and shows brand,
 * build details and link buttons.
 */
#include "settings/screens/settings_screen.h"

#include "ai_tools/ai_tools_section.h"
#include "core/app_exception.h"
#include "core/async.h"
#include "core/build_info.h"
#include "desktop/context_overlay_notifier.h"
#include "desktop/context_overlay_service.h"
#include "desktop/launch_at_startup_notifier.h"
#include "desktop/shortcuts_section.h"
#include "dialogs/controls/action_button.h"
#include "dialogs/controls/themed_label.h"
#include "dialogs/toast.h"
#include "models/local_model_file.h"
#include "models/model_management_section.h"
#include "settings/app_theme.h"
#include "settings/preferences_service.h"
#include "settings/screens/accessibility_permission_notice.h"
#include "settings/screens/screen_pieces.h"
#include "settings/settings_providers.h"
#include "settings/telemetry_consent_notifier.h"
#include "settings/theme_notifier.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

using screen_pieces::ToggleSwitch;

namespace settings_texts {
QString updatesUnavailable()
{
    return QStringLiteral("Checking for updates is not available in this build.");
}
QString signInUnavailable()
{
    return QStringLiteral("Signing in is not available: this build has no account service configured.");
}
QString aiToolsUnavailable()
{
    return QStringLiteral("Connecting your prompt library to AI tools on this computer is not available in this "
                          "build yet.");
}
} // namespace settings_texts

// An environment variable overrides the built-in address; an unset or empty variable falls back to
// it.
QString defaultWebsiteUrl()
{
    const QString configured = qEnvironmentVariable("CORVANE_WEBSITE_URL");
    return configured.isEmpty() ? QStringLiteral("https://corvane.app") : configured;
}

namespace {
constexpr int contentMargin = 20;
constexpr int sectionGap = 22;
// A fixed colour, not a colour role, so error labels keep this red whatever the current look is.
const QColor errorRed = QColor::fromRgb(0xEF4444);

QLabel *errorLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(errorRed)));
    return label;
}

// Rethrows the stored exception to test its type. An AppException that carries a user message
// yields that message. Any other exception, or an AppException without one, falls through to the
// generic text.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        if (e.userMessage())
            return *e.userMessage();
    } catch (...) {
    }
    return QStringLiteral("The setting could not be saved.");
}

// Starts the task without waiting for it, so the caller returns at once. The guard and the task
// are passed as coroutine parameters rather than captures because parameters are kept in the
// coroutine frame, while a lambda's captures would be gone after the temporary lambda is
// destroyed. The error toast appears only if `over` still exists when the task fails.
void runGuarded(QWidget *over, QCoro::Task<void> task)
{
    QPointer<QWidget> guard = over;
    startDetached([](QPointer<QWidget> guard, QCoro::Task<void> task) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            if (guard)
                Toast::showError(guard, errorText(std::current_exception()));
        }
    }(guard, std::move(task)));
}

// Without an update checker the user gets an info toast instead of a button that silently does
// nothing.
void checkForUpdates(const SettingsServices &services, QWidget *over)
{
    if (services.checkForUpdates)
        services.checkForUpdates(over);
    else
        Toast::showInfo(over, settings_texts::updatesUnavailable());
}
} // namespace

// Sections are added in display order and share one column, so their spacing comes from
// beginSection and the column's 6-pixel spacing. The title bar and footer sit outside the scroll
// area, so they stay put while the content scrolls.
SettingsScreen::SettingsScreen(const SettingsServices &services, Inputs inputs, QWidget *parent)
    : QWidget(parent), m_services(services), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("SettingsScreen"));
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(screen_pieces::titleBar(Icon::settings, QStringLiteral("Settings"), [this] { close(); }, this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget and no horizontal bar, the content always takes the viewport's width
    // and only scrolls vertically.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll->viewport());
    content->setObjectName(QStringLiteral("settingsContent"));
    // Both the content and the viewport skip filling their background, so the screen's own
    // background shows through the scroll area.
    content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(contentMargin, 16, contentMargin, contentMargin);
    column->setSpacing(6);
    addAccount(column);
    addAppearance(column);
    addGeneral(column);
    addFeatures(column);
    addShortcuts(column);
    addModel(column);
    addAiTools(column);
    addData(column);
    addPrivacy(column);
    addAbout(column);
    // The stretch keeps the sections packed at the top when they are shorter than the viewport.
    column->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);
    outer->addWidget(screen_pieces::closeFooter([this] { close(); }, this));
}

// Does not hide or delete the widget; what closing means is left entirely to onClose.
void SettingsScreen::close()
{
    if (m_inputs.onClose)
        m_inputs.onClose();
}

// Only the first section omits the gap, so no extra space appears below the title bar.
static void beginSection(QVBoxLayout *column, const QString &title, bool first = false)
{
    if (!first)
        column->addSpacing(sectionGap);
    column->addWidget(screen_pieces::sectionHeader(title, column->parentWidget()));
}

// m_accountBody is a fixed container that renderAccount refills. The connection is made before the
// first render so every later auth change rebuilds the section.
void SettingsScreen::addAccount(QVBoxLayout *column)
{
    beginSection(column, QStringLiteral("Account"), true);
    m_accountBody = new QWidget(column->parentWidget());
    m_accountBody->setObjectName(QStringLiteral("accountSection"));
    m_accountLayout = new QVBoxLayout(m_accountBody);
    m_accountLayout->setContentsMargins(0, 0, 0, 0);
    m_accountLayout->setSpacing(8);
    column->addWidget(m_accountBody);
    if (m_services.settings)
        connect(&m_services.settings->authProvider(), &Observable::changed, this, [this] { renderAccount(); });
    renderAccount();
}

void SettingsScreen::renderAccount()
{
    // A fresh body each time: the old one goes with every control it held.
    if (QLayoutItem *item = m_accountLayout->takeAt(0)) {
        // deleteLater defers deletion until control returns to the event loop, and hide removes
        // the old body from view immediately so it is never drawn next to the new one.
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // Without settings services a default-constructed state is rendered.
    const AccountState state = m_services.settings ? m_services.settings->authProvider().get() : AccountState{};
    auto *body = new QWidget(m_accountBody);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_accountLayout->addWidget(body);
    // The signed-in branch shows only the email row and the sign-out button, then returns before
    // any signed-out controls are built.
    if (state.signedIn()) {
        auto *email = new ThemedLabel(*state.email, TextRole::tertiary, 13, QFont::Normal, body);
        email->setObjectName(QStringLiteral("accountEmail"));
        layout->addWidget(screen_pieces::settingsRow(QStringLiteral("Email"), email, body));
        auto *signOut = new ActionButton(std::nullopt, QStringLiteral("Sign Out"), ActionButton::Kind::secondary, body);
        signOut->setObjectName(QStringLiteral("signOutButton"));
        connect(signOut, &QAbstractButton::clicked, this, [this] {
            if (!m_services.signOut)
                return;
            // The lambda copies signOut and onSignedOut into the coroutine, so they outlive this
            // click; onSignedOut runs only if the screen still exists when sign-out finishes.
            QPointer<SettingsScreen> self = this;
            startDetached([](QPointer<SettingsScreen> self, std::function<QCoro::Task<void>()> signOut,
                             std::function<void()> after) -> QCoro::Task<void> {
                co_await signOut();
                if (self && after)
                    after();
            }(self, m_services.signOut, m_inputs.onSignedOut));
        });
        layout->addWidget(signOut, 0, Qt::AlignLeft);
        return;
    }
    // Sign-in is offered only when a signIn function is present; otherwise the note and the
    // disabled button's tooltip explain why.
    const bool available = static_cast<bool>(m_services.signIn);
    auto *note = new ThemedLabel(
        available ? QStringLiteral("You're signed out. Sign in to keep your account details with Corvane.")
                  : QStringLiteral("You're signed out. ") + settings_texts::signInUnavailable(),
        TextRole::tertiary, 13, QFont::Normal, body);
    note->setObjectName(QStringLiteral("signedOutNote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    // An error line appears only when the status is error and a message is present; an empty
    // message adds nothing.
    if (state.status == AccountState::Status::error && !state.message.isEmpty())
        layout->addWidget(errorLabel(state.message, body));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // `loading` is taken from the state at render time. Because every auth change re-renders, the
    // captured value matches the current state, and clicks while loading are ignored.
    const bool loading = state.status == AccountState::Status::loading;
    auto *signIn = new ActionButton(std::nullopt, loading ? QStringLiteral("Signing in…") : QStringLiteral("Sign in"),
                                    ActionButton::Kind::secondary, body);
    signIn->setObjectName(QStringLiteral("signInButton"));
    signIn->setEnabled(available);
    if (!available)
        signIn->setToolTip(settings_texts::signInUnavailable());
    connect(signIn, &QAbstractButton::clicked, this, [this, loading] {
        if (!loading && m_services.signIn)
            m_services.signIn();
    });
    buttons->addWidget(signIn);
    // The Cancel button exists only while waiting for the browser, and it disappears on the next
    // re-render.
    if (state.waitingForBrowser) {
        auto *cancel = new ActionButton(std::nullopt, QStringLiteral("Cancel"), ActionButton::Kind::text, body);
        cancel->setObjectName(QStringLiteral("cancelSignInButton"));
        connect(cancel, &QAbstractButton::clicked, this, [this] {
            if (m_services.cancelSignIn)
                m_services.cancelSignIn();
        });
        buttons->addWidget(cancel);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void SettingsScreen::addAppearance(QVBoxLayout *column)
{
    beginSection(column, QStringLiteral("Appearance"));
    // Without settings services the dropdown shows the system option and is disabled.
    ThemeNotifier *theme = m_services.settings ? &m_services.settings->themeProvider() : nullptr;
    auto *dropdown = new screen_pieces::ThemeDropdown(
        theme ? theme->theme() : AppThemeOption::system,
        [this, theme](AppThemeOption option) {
            if (!theme)
                return;
            // The write runs detached and themeChanged is called right away, before the stored
            // theme has necessarily been saved.
            runGuarded(this, theme->setTheme(option));
            if (m_services.themeChanged)
                m_services.themeChanged(option);
        },
        nullptr);
    dropdown->setEnabled(theme != nullptr);
    // Using the dropdown as context ends the connection when the dropdown is deleted, so external
    // theme changes only reach a live control.
    if (theme)
        connect(theme, &Observable::changed, dropdown, [dropdown, theme] { dropdown->setCurrent(theme->theme()); });
    column->addWidget(screen_pieces::settingsRow(QStringLiteral("Theme"), dropdown, column->parentWidget()));
}

void SettingsScreen::addGeneral(QVBoxLayout *column)
{
    beginSection(column, QStringLiteral("General"));
    auto *launch = new ToggleSwitch;
    launch->setObjectName(QStringLiteral("launchAtStartupSwitch"));
    LaunchAtStartupNotifier *notifier = m_services.launchAtStartup;
    // Without a notifier the switch stays unchecked and disabled.
    launch->setEnabled(notifier != nullptr);
    if (notifier) {
        launch->setChecked(notifier->value());
        connect(notifier, &Observable::changed, launch, [launch, notifier] {
            // Blocking signals stops setChecked from emitting toggled, which would otherwise write
            // the value just read back to the notifier.
            const QSignalBlocker block(launch);
            launch->setChecked(notifier->value());
        });
        connect(launch, &QAbstractButton::toggled, this, [this, notifier](bool on) {
            // Each user toggle writes the new state; a failed write surfaces as a toast over this
            // screen.
            runGuarded(this, notifier->setEnabled(on));
        });
    }
    column->addWidget(screen_pieces::settingsRow(QStringLiteral("Launch on startup"), launch, column->parentWidget()));
}

void SettingsScreen::addFeatures(QVBoxLayout *column)
{
    beginSection(column, QStringLiteral("Features"));
    m_overlaySwitch = new ToggleSwitch;
    m_overlaySwitch->setObjectName(QStringLiteral("contextOverlaySwitch"));
    ContextOverlayNotifier *notifier = m_services.contextOverlay;
    m_overlaySwitch->setEnabled(notifier != nullptr);
    // Without a notifier the switch shows on and is disabled.
    m_overlaySwitch->setChecked(notifier ? notifier->value() : true);
    if (notifier) {
        connect(notifier, &Observable::changed, m_overlaySwitch, [this, notifier] {
            // Blocks toggled for the same reason as the launch switch, but the notice is still
            // refreshed because the switch state has changed.
            const QSignalBlocker block(m_overlaySwitch);
            m_overlaySwitch->setChecked(notifier->value());
            refreshOverlayNotice();
        });
        connect(m_overlaySwitch, &QAbstractButton::toggled, this, [this, notifier](bool on) {
            // The notifier is flipped rather than set, and contextOverlayToggled receives the
            // switch's new state immediately, without waiting for the write.
            runGuarded(this, notifier->toggle());
            if (m_services.contextOverlayToggled)
                m_services.contextOverlayToggled(on);
            refreshOverlayNotice();
        });
    }
    column->addWidget(
        screen_pieces::settingsRow(QStringLiteral("Show while selecting text"), m_overlaySwitch, column->parentWidget()));
    // The notice is created after m_overlaySwitch because refreshOverlayNotice reads both; the
    // first refresh waits until both exist.
    m_permissionNotice = new AccessibilityPermissionNotice(m_services.overlayService, column->parentWidget());
    column->addWidget(m_permissionNotice);
    if (m_services.overlayPermission)
        connect(m_services.overlayPermission, &Observable::changed, this, [this] { refreshOverlayNotice(); });
    refreshOverlayNotice();
}

// A missing permission cell counts as permitted. For example, with the switch on and permission
// false the notice shows; with the switch off it stays hidden whatever the permission is.
void SettingsScreen::refreshOverlayNotice()
{
    const bool permitted = !m_services.overlayPermission || m_services.overlayPermission->get();
    m_permissionNotice->setVisible(m_overlaySwitch->isChecked() && !permitted);
}

void SettingsScreen::addShortcuts(QVBoxLayout *column)
{
    beginSection(column, QStringLiteral("Shortcuts"));
    if (!m_services.shortcuts) {
        auto *none = new ThemedLabel(QStringLiteral("Global shortcuts are not available in this session."),
                                     TextRole::tertiary, 13, QFont::Normal, column->parentWidget());
        column->addWidget(none);
        return;
    }
    // ShortcutsSection can call the callback later, so the QPointer makes it a no-op once this
    // screen is gone.
    QPointer<QWidget> over = this;
    column->addWidget(new ShortcutsSection(m_services.shortcuts, [over](ShortcutNotice notice, const QString &message) {
        if (!over)
            return;
        if (notice == ShortcutNotice::warning)
            Toast::showWarning(over, message);
        else
            Toast::showError(over, message);
    }, column->parentWidget()));
}

// Builds its header by hand instead of with beginSection so that m_modelHeader can be kept for the
// scroll in afterFirstFrame.
void SettingsScreen::addModel(QVBoxLayout *column)
{
    column->addSpacing(sectionGap);
    m_modelHeader = screen_pieces::sectionHeader(QStringLiteral("Model"), column->parentWidget());
    column->addWidget(m_modelHeader);
    if (!m_services.models) {
        column->addWidget(new ThemedLabel(QStringLiteral("Local models are not available in this build."),
                                          TextRole::tertiary, 13, QFont::Normal, column->parentWidget()));
        return;
    }
    column->addWidget(new ModelManagementSection(*m_services.models, column->parentWidget()));
    column->addWidget(new LocalModelFileChooser(*m_services.models, column->parentWidget()));
}

void SettingsScreen::addAiTools(QVBoxLayout *column)
{
    // When the AI tools service exists, only the spacing is added here because the section draws
    // its own header.
    if (m_services.aiTools) {
        // The section draws its own header, with the "Experimental" badge beside the title.
        column->addSpacing(sectionGap);
        // The copy callback writes to the system clipboard.
        column->addWidget(new AiToolsSection(*m_services.aiTools, [](const QString &text) {
            QGuiApplication::clipboard()->setText(text);
        }, column->parentWidget()));
        return;
    }
    beginSection(column, QStringLiteral("AI Tools"));
    auto *note = new ThemedLabel(settings_texts::aiToolsUnavailable(), TextRole::tertiary, 13, QFont::Normal,
                                 column->parentWidget());
    note->setObjectName(QStringLiteral("aiToolsPlaceholder"));
    note->setWordWrap(true);
    column->addWidget(note);
}

void SettingsScreen::addData(QVBoxLayout *column)
{
    beginSection(column, QStringLiteral("Data"));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *import = new ActionButton(Icon::folder, QStringLiteral("Import"), ActionButton::Kind::secondary,
                                    column->parentWidget());
    import->setObjectName(QStringLiteral("importButton"));
    auto *exportButton = new ActionButton(Icon::copy, QStringLiteral("Export"), ActionButton::Kind::secondary,
                                          column->parentWidget());
    exportButton->setObjectName(QStringLiteral("exportButton"));
    // Both buttons only call the optional callbacks; without one, a click does nothing.
    connect(import, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.onImport)
            m_inputs.onImport();
    });
    connect(exportButton, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.onExport)
            m_inputs.onExport();
    });
    row->addWidget(import);
    row->addWidget(exportButton);
    row->addStretch(1);
    column->addLayout(row);
}

void SettingsScreen::addPrivacy(QVBoxLayout *column)
{
    beginSection(column, QStringLiteral("Privacy"));
    auto *share = new ToggleSwitch;
    share->setObjectName(QStringLiteral("usageDataSwitch"));
    TelemetryConsentNotifier *consent = m_services.settings ? &m_services.settings->telemetryConsentProvider() : nullptr;
    // The switch can be changed only when consent exists, reports that it can change, and
    // preferences are present; otherwise it still shows the current consent.
    share->setEnabled(consent && consent->canChange() && m_services.preferences);
    if (consent) {
        share->setChecked(consent->isGranted());
        connect(consent, &Observable::changed, share, [share, consent] {
            const QSignalBlocker block(share);
            share->setChecked(consent->isGranted());
        });
        connect(share, &QAbstractButton::toggled, this, [this, consent](bool on) {
            // Turning sharing on just stores the consent. Turning it off also starts a separate
            // detached clear, which may run alongside the consent write.
            runGuarded(this, consent->setGranted(on));
            if (on)
                return;
            // Withdrawing consent also drops what was queued, so nothing queued earlier is sent.
            auto clear = m_services.clearTelemetryQueue;
            PreferencesService *preferences = m_services.preferences;
            startDetached([](std::function<QCoro::Task<void>()> clear,
                             PreferencesService *preferences) -> QCoro::Task<void> {
                // A dedicated clear function takes priority over the preferences fallback, and any
                // failure is swallowed without a toast.
                try {
                    if (clear)
                        co_await clear();
                    else if (preferences)
                        co_await preferences->clearTelemetryQueue();
                } catch (...) {
                }
            }(std::move(clear), preferences));
        });
    }
    column->addWidget(
        screen_pieces::settingsRow(QStringLiteral("Share anonymised usage data"), share, column->parentWidget()));
}

void SettingsScreen::addAbout(QVBoxLayout *column)
{
    beginSection(column, QStringLiteral("About"));
    auto *check = new ActionButton(std::nullopt, QStringLiteral("Check for Updates"), ActionButton::Kind::secondary,
                                   column->parentWidget());
    check->setObjectName(QStringLiteral("checkForUpdatesButton"));
    // Uses the same update path as the About screen, including the info toast when no checker
    // exists.
    connect(check, &QAbstractButton::clicked, this, [this] { checkForUpdates(m_services, this); });
    auto *row = new QWidget(column->parentWidget());
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->addWidget(new ThemedLabel(QStringLiteral("Version"), TextRole::primary, 13, QFont::Normal, row));
    auto *version = new ThemedLabel(QString::fromLatin1(build::version), TextRole::tertiary, 13, QFont::Normal, row);
    version->setObjectName(QStringLiteral("settingsVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(version);
    line->addStretch(1);
    check->setParent(row);
    line->addWidget(check);
    column->addWidget(row);
}

void SettingsScreen::keyPressEvent(QKeyEvent *event)
{
    // Esc is accepted so it goes no further; every other key is ignored so parent widgets still
    // receive it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    event->ignore();
}

void SettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_opened makes the setup below run only on the first show, not each time the screen is shown
    // again.
    if (m_opened)
        return;
    m_opened = true;
    // A zero-delay timer runs afterFirstFrame after control returns to the event loop, once the
    // layout has been set up.
    QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

void SettingsScreen::afterFirstFrame()
{
    // Taking focus lets Esc reach keyPressEvent without the user clicking first.
    setFocus(Qt::OtherFocusReason);
    if (m_inputs.scrollToModel && m_modelHeader) {
        // Activating the layout first makes the header's position current before it is measured.
        m_scroll->widget()->layout()->activate();
        const int top = m_modelHeader->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
        // Leaves 8 pixels above the header; for example, a header at y 640 scrolls to 632.
        // QScrollBar clamps values outside its range, so a header near the end scrolls only as far
        // as possible.
        m_scroll->verticalScrollBar()->setValue(top - 8);
    }
    // The overlay's permission can change outside the program; ask again now.
    if (m_services.overlayService && m_services.overlayService->get() && m_services.overlayPermission) {
        QPointer<SettingsScreen> self = this;
        QPointer<ContextOverlayService> service = m_services.overlayService->get();
        Cell<bool> *permission = m_services.overlayPermission;
        startDetached([](QPointer<SettingsScreen> self, QPointer<ContextOverlayService> service,
                         Cell<bool> *permission) -> QCoro::Task<void> {
            const bool permitted = co_await service->checkPermission();
            // The result is stored only if the screen still exists; a change stored in the cell
            // reaches refreshOverlayNotice through its changed signal.
            if (self)
                permission->set(permitted);
        }(self, service, permission));
    }
}

// ---- About

AboutScreen::AboutScreen(const SettingsServices &services, Inputs inputs, QWidget *parent)
    : QWidget(parent), m_services(services), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("AboutScreen"));
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // One close action is shared by the title bar and the footer, so both behave the same as Esc.
    const auto close = [this] {
        if (m_inputs.onClose)
            m_inputs.onClose();
    };
    outer->addWidget(screen_pieces::titleBar(Icon::info, QStringLiteral("About"), close, this));

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(contentMargin, 18, contentMargin, 12);
    column->setSpacing(6);

    auto *brand = new QHBoxLayout;
    brand->setSpacing(14);
    brand->addWidget(new screen_pieces::BrandIcon(52, body));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = new ThemedLabel(QStringLiteral("Corvane"), TextRole::primary, 18, QFont::DemiBold, body);
    QFont f = name->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    name->setFont(f);
    // The stretches above and below centre the name and tagline vertically beside the 52-pixel
    // icon.
    names->addStretch(1);
    names->addWidget(name);
    names->addWidget(new ThemedLabel(QStringLiteral("Every prompt you use should be your best prompt."),
                                     TextRole::tertiary, 13, QFont::Normal, body));
    names->addStretch(1);
    brand->addLayout(names, 1);
    column->addLayout(brand);

    column->addSpacing(sectionGap);
    column->addWidget(screen_pieces::sectionHeader(QStringLiteral("Build"), body));
    column->addWidget(screen_pieces::aboutRow(QStringLiteral("Version"), QString::fromLatin1(build::version), body));
    QString platform = QString::fromLatin1(build::platform);
    // Capitalises only the first letter, for example "linux" becomes "Linux"; an empty platform is
    // left as it is.
    if (!platform.isEmpty())
        platform[0] = platform[0].toUpper();
    column->addWidget(screen_pieces::aboutRow(QStringLiteral("Platform"), platform, body));

    column->addSpacing(sectionGap);
    column->addWidget(screen_pieces::sectionHeader(QStringLiteral("Links"), body));
    auto *links = new QHBoxLayout;
    links->setSpacing(8);
    auto *check = new ActionButton(std::nullopt, QStringLiteral("Check for Updates"), ActionButton::Kind::secondary, body);
    check->setObjectName(QStringLiteral("aboutCheckForUpdates"));
    auto *feedback = new ActionButton(std::nullopt, QStringLiteral("Send Feedback"), ActionButton::Kind::secondary, body);
    feedback->setObjectName(QStringLiteral("aboutSendFeedback"));
    auto *website = new ActionButton(std::nullopt, QStringLiteral("Website"), ActionButton::Kind::secondary, body);
    website->setObjectName(QStringLiteral("aboutWebsite"));
    website->setToolTip(m_services.websiteUrl);
    // The button is enabled only when the address is non-empty and parses as a valid URL; the
    // tooltip shows the address either way.
    website->setEnabled(QUrl(m_services.websiteUrl).isValid() && !m_services.websiteUrl.isEmpty());
    connect(check, &QAbstractButton::clicked, this, [this] { checkForUpdates(m_services, this); });
    connect(feedback, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.onSendFeedback)
            m_inputs.onSendFeedback();
    });
    connect(website, &QAbstractButton::clicked, this, [this] {
        // openUrl returns false when no handler opens the link, which shows an error toast.
        if (!QDesktopServices::openUrl(QUrl(m_services.websiteUrl)))
            Toast::showError(this, QStringLiteral("Could not open the website."));
    });
    links->addWidget(check);
    links->addWidget(feedback);
    links->addWidget(website);
    links->addStretch(1);
    column->addLayout(links);
    column->addStretch(1);
    outer->addWidget(body, 1);
    outer->addWidget(screen_pieces::closeFooter(close, this));
}

void AboutScreen::keyPressEvent(QKeyEvent *event)
{
    // Esc closes through onClose and is accepted; other keys are ignored and passed on to the
    // parent.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (m_inputs.onClose)
            m_inputs.onClose();
        return;
    }
    event->ignore();
}

void AboutScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    // Focus is taken once, after the first show, so Esc works straight away.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

} // namespace corvane
