#include "desktop/tray_service.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "desktop/clipboard_service.h"
#include "desktop/shortcut_service.h"
#include "desktop/text_insertion_service.h"
#include "library/library_providers.h"
#include "pictures/pictures.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>

namespace corvane {

namespace {
constexpr int recentCount = 5;
constexpr char iconPath[] = ":/assets/tray_icon.svg";
} // namespace

TrayService::TrayService(LibraryProviders &library, Callbacks callbacks, ShortcutService *shortcuts, QObject *parent)
    : QObject(parent), m_library(library), m_callbacks(std::move(callbacks)), m_shortcuts(shortcuts),
      m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName(QStringLiteral("CorvaneTrayMenu"));
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] {
        if (!std::exchange(m_installWhenHidden, false))
            return;
        // After the triggered action has been delivered.
        QTimer::singleShot(0, this, [this] { installMenu(); });
    });
}

TrayService::~TrayService() = default;

QSystemTrayIcon *TrayService::trayIcon() const
{
    return m_icon;
}

QMenu *TrayService::menu() const
{
    return m_menu.get();
}

QCoro::Task<void> TrayService::init()
{
    if (m_initialised)
        co_return;
    m_initialised = true;
    // The icon at the sizes trays ask for was drawn when the program was built: Qt's SVG icon
    // engine would load Qt Svg and its plug-in for it.
    m_icon = new QSystemTrayIcon(svgPictureIcon(QString::fromLatin1(iconPath)), this);
    m_icon->setToolTip(QStringLiteral("Corvane"));
    // Hosts that draw the menu themselves need it attached; the embedded icon also opens it on a
    // right press by itself.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context)
            return;
        // Remembered now so that a prompt chosen from the menu can be pasted where the user was.
        startDetached(TextInsertionService::savePreviousApp());
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    m_icon->show();
    co_await refreshMenu();
    connect(&m_library.promptsProvider(), &Observable::changed, this, [this] { startDetached(refreshMenu()); });
}

QCoro::Task<void> TrayService::refreshMenu()
{
    const quint64 generation = ++m_refreshGeneration;
    QPointer<TrayService> self(this);
    TrayMenuInput input;
    AsyncValue<QList<Prompt>> &prompts = m_library.promptsProvider();
    if (prompts.hasValue())
        input.recentPrompts = prompts.value().mid(0, recentCount);
    else
        input.recentPrompts = co_await m_library.databaseProvider().getRecentPrompts();
    // A later refresh started while this one waited has the fresher picture.
    if (!self || generation != m_refreshGeneration)
        co_return;
    const auto label = [this](ShortcutAction action) {
        return (m_shortcuts ? m_shortcuts->bindingFor(action) : ShortcutBinding::defaultFor(action)).displayString();
    };
    input.userEmail = m_userEmail;
    input.openPaletteShortcut = label(ShortcutAction::openPalette);
    input.saveNewPromptShortcut = label(ShortcutAction::saveNewPrompt);
    input.enhanceTextShortcut = label(ShortcutAction::enhanceText);
    input.overlayEnabled = m_overlayEnabled;
    QList<TrayMenuItem> items = buildTrayMenu(input);
    // The store's watcher reports every tick it saw a change anywhere; an unchanged menu stays.
    if (items == m_items && !m_menu->actions().isEmpty())
        co_return;
    m_items = std::move(items);
    // Rebuilding an open menu would close it under the user's pointer; it is rebuilt once closed.
    if (m_menu->isVisible())
        m_installWhenHidden = true;
    else
        installMenu();
    emit menuRebuilt();
}

void TrayService::installMenu()
{
    m_menu->clear();
    for (const TrayMenuItem &item : m_items) {
        if (item.type == TrayMenuItem::Type::separator) {
            m_menu->addSeparator();
            continue;
        }
        // A real check item: the platform menu draws the mark in its own column, aligned.
        QAction *action = m_menu->addAction(item.checked ? item.checkLabel : item.label);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(*item.checked);
        }
        action->setObjectName(item.key);
        action->setEnabled(!item.disabled);
        // Queued: handling a click may rebuild the menu, which deletes the action being triggered.
        connect(action, &QAction::triggered, this,
                [this, key = item.key] { startDetached(onTrayMenuItemClick(key)); }, Qt::QueuedConnection);
    }
}

void TrayService::updateUserEmail(std::optional<QString> email)
{
    if (email == m_userEmail)
        return;
    m_userEmail = std::move(email);
    startDetached(refreshMenu());
}

void TrayService::updateContextOverlayEnabled(bool enabled)
{
    m_overlayEnabled = enabled;
    startDetached(refreshMenu());
}

QCoro::Task<void> TrayService::onTrayMenuItemClick(QString key)
{
    const auto call = [](const std::function<void()> &callback) {
        if (callback)
            callback();
    };
    if (key == QLatin1String("show")) {
        call(m_callbacks.onShow);
    } else if (key == QLatin1String("new_prompt")) {
        call(m_callbacks.onNewPrompt);
    } else if (key == QLatin1String("enhance_text")) {
        emit actions(TrayAction::enhanceText);
    } else if (key == QLatin1String("quit")) {
        call(m_callbacks.onQuit);
    } else if (key == QLatin1String("toggle_context_overlay")) {
        m_overlayEnabled = !m_overlayEnabled;
        startDetached(refreshMenu());
        emit actions(TrayAction::toggleContextOverlay);
    } else if (key == QLatin1String("settings")) {
        call(m_callbacks.onShow);
        emit actions(TrayAction::showSettings);
    } else if (key == QLatin1String("about")) {
        call(m_callbacks.onShow);
        emit actions(TrayAction::showAbout);
    } else if (key == QLatin1String("replay_onboarding")) {
        call(m_callbacks.onShow);
        emit actions(TrayAction::replayOnboarding);
    } else if (key == QLatin1String("send_feedback")) {
        emit actions(TrayAction::sendFeedback);
    } else if (key.startsWith(QLatin1String("prompt_"))) {
        bool ok = false;
        const qint64 id = key.mid(7).toLongLong(&ok);
        if (ok && key.size() > 7 && key.mid(7).front().isDigit())
            co_await copyPromptToClipboard(id);
    }
}

QCoro::Task<void> TrayService::copyPromptToClipboard(qint64 id)
{
    QPointer<TrayService> self(this);
    try {
        AppDatabase &database = m_library.databaseProvider();
        const std::optional<Prompt> prompt = co_await database.getPrompt(id);
        if (!prompt || !self)
            co_return;
        co_await ClipboardService::copyToClipboard(prompt->content());
        emit promptContent(prompt->content());
        co_await database.incrementUsage(id);
        if (self)
            co_await refreshMenu();
    } catch (...) {
        logLine(QStringLiteral("Failed to copy prompt: ") + describeError(std::current_exception()));
    }
}

void TrayService::showNotice(const QString &title, const QString &text)
{
    if (m_icon && QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->showMessage(title, text, QSystemTrayIcon::Warning);
}

} // namespace corvane
