// The palette state's folders: browsing the folder list, opening and leaving a folder, renaming
// and deleting it.

#include "palette/command_palette_state.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "library/library_providers.h"
#include "palette/command_palette_state_internal.h"
#include "palette/search_providers.h"

namespace corvane {

using namespace palette_state;

void CommandPaletteScreenState::enterFolderBrowse()
{
    m_folderBrowsing = true;
    // Highlights the first row of the folder list.
    m_selectedIndex = 0;
    rebuild();
}

void CommandPaletteScreenState::exitFolderBrowse()
{
    m_folderBrowsing = false;
    rebuild();
    // The first rebuild leaves browsing mode, so defaultSelectedIndex works from the prompt list;
    // the second shows that highlight.
    m_selectedIndex = defaultSelectedIndex();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::openFolder(qint64 id)
{
    m_search.searchTelemetryProvider().folderOpened();
    m_library.activeFolderProvider().set(id);
    // Both the field and the query are cleared, so the folder opens with all its prompts and no
    // leftover filter.
    emit searchTextReset(QString());
    m_search.searchQueryProvider().set(QString());
    m_folderBrowsing = false;
    m_selectedIndex = 0;
    rebuild();
    // The folder list may have been scrolled far down: the highlighted first prompt is at the top.
    emit scrollToSelectedRequested();
    refocusAfterFrame();
}

void CommandPaletteScreenState::exitFolder()
{
    m_library.activeFolderProvider().set(std::nullopt);
    m_folderBrowsing = false;
    rebuild();
    m_selectedIndex = defaultSelectedIndex();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::renameActiveFolder()
{
    const auto id = activeFolder();
    const auto name = activeFolderTitle();
    // The uncategorised pseudo-folder, id -1, can be neither renamed nor deleted, and a folder
    // without a title is skipped.
    if (!id || *id == uncategorisedId || !name)
        return;
    startDetached(renameFolderFlow(*id, *name));
}

QCoro::Task<void> CommandPaletteScreenState::renameFolderFlow(qint64 id, QString currentName)
{
    // Nothing happens if there is no naming hook, if the user cancels, if the trimmed name is
    // empty, or if it is unchanged; for example, "  Work " for the folder "Work" trims to "Work"
    // and stops here.
    if (!m_folderPrompts.askNewName)
        co_return;
    const auto answer = co_await m_folderPrompts.askNewName(currentName);
    if (!answer)
        co_return;
    const QString newName = answer->trimmed();
    if (newName.isEmpty() || newName == currentName)
        co_return;
    // The store would fold this folder into another of that name; the user asked for a rename.
    const auto &folders = m_library.foldersProvider();
    if (folders.hasValue()) {
        for (const Folder &folder : folders.value()) {
            // sameFolderName compares ASCII letters without regard to case, so "work" clashes with
            // "Work". The check is skipped while the folder list has no value.
            if (folder.id() != id && sameFolderName(folder.name(), newName)) {
                toast(ToastKind::warning, QStringLiteral("A folder named \"%1\" already exists.").arg(folder.name()));
                co_return;
            }
        }
    }
    try {
        co_await m_library.databaseProvider().renameFolder(id, newName);
    } catch (...) {
        logLine(QStringLiteral("Folder rename failed: ") + describeError(std::current_exception()));
        toast(ToastKind::error, QStringLiteral("Could not rename the folder."));
        co_return;
    }
    toast(ToastKind::success, QStringLiteral("Folder renamed"));
}

void CommandPaletteScreenState::deleteActiveFolder()
{
    const auto id = activeFolder();
    const auto name = activeFolderTitle();
    if (!id || *id == uncategorisedId || !name)
        return;
    startDetached(deleteFolderFlow(*id, *name));
}

QCoro::Task<void> CommandPaletteScreenState::deleteFolderFlow(qint64 id, QString name)
{
    // A delete needs both the hook and a confirming answer.
    if (!m_folderPrompts.confirmDelete || !co_await m_folderPrompts.confirmDelete(name))
        co_return;
    try {
        co_await m_library.databaseProvider().deleteFolder(id);
    } catch (...) {
        logLine(QStringLiteral("Folder delete failed: ") + describeError(std::current_exception()));
        toast(ToastKind::error, QStringLiteral("Could not delete the folder."));
        co_return;
    }
    // Only after a successful delete does the view leave the folder that no longer exists; a
    // failure leaves it open.
    exitFolder();
    toast(ToastKind::success, QStringLiteral("Folder deleted"));
}

} // namespace corvane
