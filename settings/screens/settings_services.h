#pragma once

#include "core/observable.h"
#include "settings/app_theme_option.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace corvane {

class AiToolsProviders;
class ContextOverlayNotifier;
class ContextOverlayService;
class LaunchAtStartupNotifier;
class ModelProviders;
class PreferencesService;
class SettingsProviders;
class ShortcutController;

// What the Settings, About and onboarding screens read and call, filled once by the shell. Every
// pointer may be null (the part that needs it is then left out or disabled, and says so); every
// hook may be empty (see each one for what that means). None is owned.
struct SettingsServices {
    PreferencesService *preferences = nullptr;
    // The theme, the usage-data answer and the account state.
    SettingsProviders *settings = nullptr;
    LaunchAtStartupNotifier *launchAtStartup = nullptr;
    ContextOverlayNotifier *contextOverlay = nullptr;
    Cell<bool> *overlayPermission = nullptr;
    Cell<QPointer<ContextOverlayService>> *overlayService = nullptr;
    ShortcutController *shortcuts = nullptr;
    ModelProviders *models = nullptr;
    // Adding the prompt server to AI tools on this computer.
    AiToolsProviders *aiTools = nullptr;

    // Starts or stops the selection overlay after its switch was flipped and puts the tray's
    // check mark in step; given the new choice.
    std::function<void(bool on)> contextOverlayToggled;
    // After a theme was chosen (the overlay button follows the theme's brightness).
    std::function<void(AppThemeOption)> themeChanged;

    // The release check with its outcome shown over `over`. Empty: a toast says that this build
    // cannot check for updates.
    std::function<void(QWidget *over)> checkForUpdates;

    // The account service's browser sign-in and sign-out. Empty signIn: this build has no
    // account service; Settings shows the signed-out note with "Sign in" disabled and says why.
    std::function<void()> signIn;
    std::function<void()> cancelSignIn;
    std::function<QCoro::Task<void>()> signOut;
    // Drops the queued usage events when the user withdraws consent. Empty: the preferences'
    // queue is cleared.
    std::function<QCoro::Task<void>()> clearTelemetryQueue;

    // Makes the onboarding's sign-in page; `next` moves on once the user is signed in. Empty
    // (no account service address configured): the flow has no sign-in page.
    std::function<QWidget *(std::function<void()> next, QWidget *parent)> signInPage;

    // The product's website, opened by About's "Website".
    QString websiteUrl;
};

// "Checking for updates is not available in this build." and the like: the texts shown while a
// service is missing.
namespace settings_texts {
QString updatesUnavailable();
QString signInUnavailable();
QString aiToolsUnavailable();
} // namespace settings_texts

// The product website from CORVANE_WEBSITE_URL, else the build's default.
QString defaultWebsiteUrl();

} // namespace corvane
