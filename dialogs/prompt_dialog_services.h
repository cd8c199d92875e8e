#pragma once

#include "core/installed_model.h"
#include "core/telemetry.h"

#include <functional>
#include <optional>

namespace corvane {

class AppDatabase;
class EnhancementViewFactory;
class LibraryProviders;
class PromptRepository;
class TitleSuggester;

// Everything the prompt dialogs (new, edit, preview, delete) reach outside themselves, wired
// once by the palette. Nothing here is owned; every service outlives the dialogs.
struct PromptDialogServices {
    PromptRepository *repository = nullptr;
    AppDatabase *database = nullptr;
    // Folder names for the folder field, the folder of a previewed prompt.
    LibraryProviders *library = nullptr;
    TelemetrySink *telemetry = nullptr;
    // Proposes titles with the local model; null until the enhancement subsystem provides it,
    // and then the dialogs offer no title generation.
    TitleSuggester *titleSuggester = nullptr;
    // Makes the enhancement view; null shows a placeholder that says enhancement is not
    // available yet.
    EnhancementViewFactory *enhancementViews = nullptr;
    // The installed model, or none (read when a dialog opens and when a save is reported).
    std::function<std::optional<InstalledModel>()> installedModel;

    // The repository, database and library values of `library`, with that telemetry sink.
    static PromptDialogServices fromLibrary(LibraryProviders &library, TelemetrySink &telemetry);
};

} // namespace corvane
