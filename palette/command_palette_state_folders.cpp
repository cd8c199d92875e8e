// The palette state's folders: browsing the folder list, opening and leaving a folder, renaming
// and deleting it.

#include "palette/command_palette_state.h"

#include "core/async.h"
#include "library/library_providers.h"
#include "palette/command_palette_state_internal.h"
#include "palette/search_providers.h"

namespace corvane {

using namespace palette_state;

void CommandPaletteScreenState::enterFolderBrowse()
{
    m_folderBrowsing = true;
    m_selectedIndex = 0;
    rebuild();
}

void CommandPaletteScreenState::exitFolderBrowse()
{
    m_folderBrowsing = false;
    rebuild();
    m_selectedIndex = defaultSelectedIndex();
    rebuild();
    refocusAfterFrame();
}

void CommandPaletteScreenState::openFolder(qint64 id)
{
    m_search.searchTelemetryProvider().folderOpened();
    m_library.activeFolderProvider().set(id);
    emit searchTextReset(QString());
    m_search.searchQueryProvider().set(QString());
    m_folderBrowsing = false;
    m_selectedIndex = 0;
    rebuild();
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
    if (!id || *id == uncategorisedId || !name)
        return;
    startDetached(renameFolderFlow(*id, *name));
}

QCoro::Task<void> CommandPaletteScreenState::renameFolderFlow(qint64 id, QString currentName)
{
    if (!m_folderPrompts.askNewName)
        co_return;
    const auto answer = co_await m_folderPrompts.askNewName(currentName);
    if (!answer)
        co_return;
    const QString newName = answer->trimmed();
    if (newName.isEmpty() || newName == currentName)
        co_return;
    co_await m_library.databaseProvider().renameFolder(id, newName);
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
    if (!m_folderPrompts.confirmDelete || !co_await m_folderPrompts.confirmDelete(name))
        co_return;
    co_await m_library.databaseProvider().deleteFolder(id);
    exitFolder();
    toast(ToastKind::success, QStringLiteral("Folder deleted"));
}

} // namespace corvane
