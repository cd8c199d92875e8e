/*
 * Fills the repository, database and library pointers of a PromptDialogServices from one
 * LibraryProviders, adding the given telemetry sink; the other members keep their null or empty
 * defaults.
 */
#include "dialogs/prompt_dialog_services.h"

#include "library/library_providers.h"

namespace corvane {

PromptDialogServices PromptDialogServices::fromLibrary(LibraryProviders &library, TelemetrySink &telemetry)
{
    PromptDialogServices services;
    services.repository = &library.promptRepositoryProvider();
    services.database = &library.databaseProvider();
    services.library = &library;
    services.telemetry = &telemetry;
    return services;
}

} // namespace corvane
