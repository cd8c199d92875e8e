#pragma once

#include "core/installed_model.h"

#include <QString>

class QWidget;

#include <functional>
#include <optional>

namespace corvane {

class EnhancementViewFactory;
class ImportExportService;
struct SettingsServices;
class ShortcutController;
class TitleSuggester;

// What the palette's dialogs and views need from subsystems above the palette. The shell fills
// it; a factory left null gives that view's placeholder (never a stand-in that pretends to work).
struct PaletteViews {
    EnhancementViewFactory *enhancement = nullptr;
    TitleSuggester *titles = nullptr;
    // Markdown import and export of the library.
    ImportExportService *importExport = nullptr;
    // The installed model, read afresh each time (none when no model is installed).
    std::function<std::optional<InstalledModel>()> installedModel;
    // The display string of the save-new-prompt shortcut, e.g. "Ctrl+Shift+N".
    std::function<QString()> newPromptShortcutLabel;
    // Rebinding the global shortcuts in settings; without it settings show no shortcuts.
    ShortcutController *shortcuts = nullptr;
    // What the Settings and About screens read and call; without it they show what is missing.
    const SettingsServices *settings = nullptr;
    // The banners over the search row (update available, usage-data question); made once per
    // palette screen. Without it the palette has no banners.
    std::function<QWidget *(QWidget *parent)> banners;
    // Opens the feedback dialog over `over`, recorded as opened from `surface` ("tray", "about").
    // Without it the palette shows what is missing.
    std::function<void(const QString &surface, QWidget *over)> feedback;
};

} // namespace corvane
