// The palette state without drawing: rows, selection, keys, choosing, closing, folders and the
// enhancement entry points, over a real store in a temporary directory.

#include "core/telemetry.h"
#include "library/library_providers.h"
#include "palette/command_palette_state.h"
#include "palette/search_providers.h"
#include "support/tasks.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sqlite3.h>

using namespace corvane;
using namespace corvane::testing;

namespace {
// Stands in for the telemetry sink and keeps every tracked event in call order with its
// properties, so tests can check which events fired and in what sequence, and can read the
// properties of the first one.
class RecordingSink : public TelemetrySink {
public:
    void track(const QString &event, const QVariantMap &properties = {}) override
    {
        // Appending rather than replacing keeps duplicates, so an event fired twice shows up twice
        // in names().
        events.append({event, properties});
    }
    // Drops the properties and keeps only the event names in their original order, so a test can
    // compare the whole sequence with one QStringList.
    QStringList names() const
    {
        QStringList out;
        for (const auto &e : events)
            out.append(e.first);
        return out;
    }
    // Public so tests can read events.first().second directly. init() clears it because the sink
    // is a member of the test object and lives across all test functions.
    QList<QPair<QString, QVariantMap>> events;
};

// Records what the palette asks of the desktop: texts inserted, window hides, and accessibility
// checks and requests. The granted and pastes switches let a test steer the palette onto its
// permission-denied or clipboard-only path.
struct FakeDesktop {
    QStringList inserted;
    int hides = 0;
    int permissionRequests = 0;
    int permissionChecks = 0;
    // The value checkAccessibility reports. Tests set it to false to make choosing a prompt ask
    // for permission instead of inserting.
    bool granted = true;
    // The value pastesIntoApps reports. When false, the palette puts text on the clipboard and
    // skips the accessibility check entirely.
    bool pastes = true;

    // Every callback captures this FakeDesktop by pointer. That works because m_desktop is a
    // member whose address never changes: init() reassigns it to reset the counters, then calls
    // host(), so the callbacks still point at the object the tests inspect.
    PaletteHost host()
    {
        PaletteHost h;
        // Always reports success, so these tests never take the branch where inserting fails.
        h.insertText = [this](QString text) -> QCoro::Task<bool> {
            inserted.append(text);
            co_return true;
        };
        h.checkAccessibility = [this]() -> QCoro::Task<bool> {
            // Counted so the clipboard-only test can prove that no check happens when pasting is
            // impossible.
            ++permissionChecks;
            co_return granted;
        };
        // The only synchronous callback here; the others are coroutines the palette awaits.
        h.pastesIntoApps = [this] { return pastes; };
        h.requestAccessibility = [this]() -> QCoro::Task<void> {
            ++permissionRequests;
            co_return;
        };
        h.hideWindow = [this]() -> QCoro::Task<void> {
            ++hides;
            co_return;
        };
        return h;
    }
};
} // namespace

// Every test function gets a fresh temporary directory, database, providers, palette state and
// fake desktop from init(), and cleanup() tears them down. No prompt or folder carries over from
// one test to the next.
class TestPaletteState : public QObject {
    Q_OBJECT
private:
    // Holds the database file. It must outlive m_library, which opens that file.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LibraryProviders> m_library;
    std::unique_ptr<SearchProviders> m_search;
    std::unique_ptr<CommandPaletteScreenState> m_state;
    // Shared by reference with both the search providers and the palette state, so it collects
    // events from either of them.
    RecordingSink m_sink;
    FakeDesktop m_desktop;

    AppDatabase &db() { return m_library->databaseProvider(); }
    CommandPaletteScreenState &state() { return *m_state; }

    // Awaits the store's insert and returns the new prompt's id. Leaving out the folder creates
    // the prompt without one.
    qint64 addPrompt(const QString &title, const QString &content, std::optional<qint64> folder = std::nullopt)
    {
        return awaitTask(db().createPrompt(title, content, folder));
    }
    // Awaits the store and returns the id of the folder it hands back.
    qint64 addFolder(const QString &name) { return awaitTask(db().getOrCreateFolder(name))->id(); }

    // Waits until the rows reflect the store's current prompts and folders.
    void settle(int prompts, int folders)
    {
        // The providers update asynchronously after a write, so this polls until the counts match
        // what the test just wrote. Otherwise rows could be read from a stale list.
        QTRY_VERIFY(m_library->promptsProvider().hasValue() && m_library->promptsProvider().value().size() == prompts);
        QTRY_VERIFY(m_library->foldersProvider().hasValue() && m_library->foldersProvider().value().size() == folders);
        // The palette's rows come from the filtered list, so that list must also hold a value
        // before any row or selection is checked.
        QTRY_VERIFY(m_search->filteredPromptsProvider().hasValue());
    }

    // Mirrors the palette's two-stage key routing. The key handler gets the first chance, with
    // auto-repeat off. The shortcut table sees the key only when the handler declines it. Tests
    // that need auto-repeat call the two stages directly.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (!state().handleKeyEvent(key, modifiers, false))
            state().handleShortcut(key, modifiers);
    }

    void type(const QString &text) { state().searchTextChanged(text); }

private slots:
    // Makes QStandardPaths return test-only locations, so nothing the application writes through
    // it lands in the user's real directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Runs before every test function. Construction order follows the dependencies: search needs
    // the library and the sink, and the palette state needs all three plus the desktop host.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_library = std::make_unique<LibraryProviders>(m_dir->filePath("corvane.db"));
        m_search = std::make_unique<SearchProviders>(*m_library, m_sink);
        // Reset before host() is called, so every test starts with zero counts and with permission
        // granted and pasting available.
        m_desktop = FakeDesktop{};
        m_sink.events.clear();
        m_state = std::make_unique<CommandPaletteScreenState>(*m_library, *m_search, m_sink, m_desktop.host());
    }

    // Destroys the objects in reverse order of construction, so no object outlives one it refers
    // to. Resetting the directory last removes the database file.
    void cleanup()
    {
        m_state.reset();
        m_search.reset();
        m_library.reset();
        m_dir.reset();
    }

    // With one folder, row 0 is "All Folders" and the two prompts follow: 1 + 2 = 3 rows. The
    // selection starts on row 1, the first prompt. Clearing the selected text first keeps a
    // captured selection from taking row 0.
    void foldersGiveAnAllFoldersRowAndTheFirstPromptIsHighlighted()
    {
        const qint64 work = addFolder("Work");
        addPrompt("Alpha", "a", work);
        addPrompt("Beta", "b");
        settle(2, 1);
        state().setSelectedText(std::nullopt);
        QVERIFY(state().showAllFoldersRow());
        // Folder entries are listed only while browsing folders or searching, not on the plain
        // main list.
        QVERIFY(state().folderEntries().isEmpty());
        QCOMPARE(state().rowCount(), 3);
        QCOMPARE(state().selectedIndex(), 1);

        // Without folders there is no "All Folders" row and the first prompt is row 0.
        awaitTask(db().deleteFolder(work));
        // The prompt count stays at 2: deleting the folder does not delete the prompt that was in
        // it.
        settle(2, 0);
        state().setSelectedText(std::nullopt);
        QVERIFY(!state().showAllFoldersRow());
        QCOMPARE(state().selectedIndex(), 0);
    }

    // The lowercase query "w" matches the folder "Writing". The matching folder is highlighted at
    // row 0 and reports a count of one prompt, Draft.
    void typingAFolderNameHighlightsItAndEnterOpensIt()
    {
        const qint64 work = addFolder("Writing");
        addPrompt("Draft", "x", work);
        addPrompt("Other", "y");
        settle(2, 1);
        type("w");
        QCOMPARE(state().selectedIndex(), 0);
        QCOMPARE(state().folderEntries().size(), 1);
        QCOMPARE(state().folderEntries().first().name, QString("Writing"));
        QCOMPARE(state().folderEntries().first().promptCount, std::optional<qint64>(1));

        // The spy checks that the search field is told exactly once to clear when the folder
        // opens.
        QSignalSpy reset(&state(), &CommandPaletteScreenState::searchTextReset);
        press(Qt::Key_Return);
        QCOMPARE(m_library->activeFolderProvider().get(), std::optional<qint64>(work));
        QCOMPARE(m_search->searchQueryProvider().get(), QString());
        QCOMPARE(reset.size(), 1);
        // Only Draft belongs to the folder, so Other drops out once the filtered rows catch up.
        QTRY_COMPARE(state().promptRows().size(), 1);
        QCOMPARE(state().promptRows().first().title(), QString("Draft"));
        QCOMPARE(state().activeFolderTitle(), std::optional<QString>("Writing"));
        // Opening a folder ends the search episode.
        QVERIFY(m_sink.names().contains("prompt_searched"));
        // The first event since init() must be the end of the search episode, carrying the reason
        // it ended.
        QCOMPARE(m_sink.events.first().second.value("outcome").toString(), QString("opened_folder"));
    }

    // A whitespace-only selection is dropped. A real selection becomes a leading row at index 0
    // and hides the "All Folders" row and the folder entries, even though a folder exists.
    void aCapturedSelectionLeadsAndEnterEnhancesIt()
    {
        addFolder("Work");
        addPrompt("Alpha", "a");
        settle(1, 1);
        state().setSelectedText(QString("  "));
        QVERIFY(!state().selectedText());
        state().setSelectedText(QString("make this better"));
        QVERIFY(state().hasLeadingRow());
        QVERIFY(!state().showAllFoldersRow());
        QVERIFY(state().folderEntries().isEmpty());
        QCOMPARE(state().selectedIndex(), 0);
        // For the leading row, the text offered for enhancement is the selection itself, not a
        // prompt's content.
        QCOMPARE(awaitTask(state().getSelectedPromptContentForEnhancement()), std::optional<QString>("make this better"));

        // Enter on the selection row opens the enhancement dialog for that text. It does not
        // choose a prompt, and the dialog is not in manual mode.
        press(Qt::Key_Return);
        QVERIFY(state().enhancementShowing());
        QCOMPARE(state().enhancementText(), std::optional<QString>("make this better"));
        QCOMPARE(state().currentView(), PaletteView::enhancement);
        QVERIFY(!state().enhancementManual());
    }

    // With two prompts and no folders the rows are 0 and 1. Up on row 0 and Down on row 1 leave
    // the selection where it is, so the selection does not wrap around.
    void selectionStopsAtBothEnds()
    {
        addPrompt("One", "1");
        addPrompt("Two", "2");
        settle(2, 0);
        QCOMPARE(state().selectedIndex(), 0);
        press(Qt::Key_Up);
        QCOMPARE(state().selectedIndex(), 0);
        press(Qt::Key_Down, Qt::ShiftModifier); // other modifiers do not stop the handler
        QCOMPARE(state().selectedIndex(), 1);
        press(Qt::Key_Down);
        QCOMPARE(state().selectedIndex(), 1);
        // Auto-repeat passes the handler by and is taken by the shortcut table.
        QVERIFY(!state().handleKeyEvent(Qt::Key_Up, Qt::NoModifier, true));
        QVERIFY(state().handleShortcut(Qt::Key_Up, Qt::NoModifier));
        QCOMPARE(state().selectedIndex(), 0);
    }

    // The whole choose path is covered here: search narrows the list, Enter inserts the content,
    // hides the window, raises the usage count and records the telemetry.
    void choosingAPromptCountsItInsertsItAndHides()
    {
        const qint64 id = addPrompt("Greeting", "Hello there");
        settle(1, 0);
        // "gre" leaves only Greeting in the list, so Enter acts on it.
        type("gre");
        QTRY_COMPARE(state().promptRows().size(), 1);
        press(Qt::Key_Return);
        press(Qt::Key_Return); // a second Enter within 300 ms is ignored
        QTRY_COMPARE(m_desktop.hides, 1);
        QCOMPARE(m_desktop.inserted, QStringList{"Hello there"});
        QCOMPARE(awaitTask(db().getPrompt(id))->usageCount(), 1);
        // The exact sequence matters. The search episode ends and its timing is recorded before
        // the copy is tracked, and the ignored second Enter adds no events.
        QCOMPARE(m_sink.names(), (QStringList{"prompt_searched", "search_timing_recorded", "prompt_copied"}));
        QCOMPARE(m_sink.events.first().second.value("outcome").toString(), QString("picked_prompt"));

        // 320 ms is past the 300 ms window, so this third Enter is accepted and inserts the text a
        // second time.
        QTest::qWait(320);
        press(Qt::Key_Return);
        QTRY_COMPARE(m_desktop.inserted.size(), 2);
    }

    // When permission is refused, the palette requests it once and shows a toast. Nothing is
    // inserted, the window stays, and the usage count stays 0, so counting happens only after the
    // permission check passes.
    void withoutPermissionNothingIsInsertedOrCounted()
    {
        const qint64 id = addPrompt("Greeting", "Hello");
        settle(1, 0);
        m_desktop.granted = false;
        QSignalSpy toasts(&state(), &CommandPaletteScreenState::toastRequested);
        press(Qt::Key_Return);
        QTRY_COMPARE(toasts.size(), 1);
        // Argument 1 of toastRequested is the message text.
        QCOMPARE(toasts.first().at(1).toString(), QString("Please grant accessibility permission in System Preferences"));
        QCOMPARE(m_desktop.permissionRequests, 1);
        QVERIFY(m_desktop.inserted.isEmpty());
        QCOMPARE(m_desktop.hides, 0);
        QCOMPARE(awaitTask(db().getPrompt(id))->usageCount(), 0);
    }

    // Where nothing can be pasted into other applications (no X11), a chosen prompt, an accepted
    // enhancement and a tray prompt go onto the clipboard and the user is told to paste; no
    // permission is asked for and the use is still counted.
    void withoutPastingTextIsCopiedAndTheUserTold()
    {
        const qint64 id = addPrompt("Greeting", "Hello");
        settle(1, 0);
        m_desktop.pastes = false;
        QSignalSpy toasts(&state(), &CommandPaletteScreenState::toastRequested);
        const QString told = QStringLiteral("Copied to clipboard. Paste it with Ctrl+V where you need it.");
        press(Qt::Key_Return);
        QTRY_COMPARE(m_desktop.hides, 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("Hello"));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(1).toString(), told);
        // No accessibility check happens on the clipboard path.
        QCOMPARE(m_desktop.permissionChecks, 0);
        QVERIFY(m_desktop.inserted.isEmpty());
        // The use is counted even though the text was only copied.
        QCOMPARE(awaitTask(db().getPrompt(id))->usageCount(), 1);

        state().showEnhancementModal("draft");
        state().handleEnhancementAccept("polished");
        // Accepting an enhancement also hides the window, which brings the hide count to 2.
        QTRY_COMPARE(m_desktop.hides, 2);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("polished"));
        state().handleTrayPromptContent("from the tray");
        // Three toasts: one for the chosen prompt, one for the accepted enhancement and one for
        // the tray prompt, each carrying the same instruction.
        QTRY_COMPARE(toasts.size(), 3);
        QCOMPARE(toasts.last().at(1).toString(), told);
        QVERIFY(m_desktop.inserted.isEmpty());
    }

    // Enter in the import or export view is the view's: it never chooses the hidden prompt.
    void importAndExportKeepEnter()
    {
        // The same checks run once for import and once for export.
        addPrompt("Alpha", "a");
        settle(1, 0);
        for (const bool importing : {true, false}) {
            importing ? state().openImport() : state().openExport();
            press(Qt::Key_Return);
            // Submitting the search field must not choose the prompt either, not only the Return
            // key.
            state().searchSubmitted();
            // The short wait gives any asynchronous insert a chance to run before the test asserts
            // that none happened.
            QTest::qWait(20);
            QVERIFY(m_desktop.inserted.isEmpty());
            press(Qt::Key_Escape);
            QCOMPARE(state().currentView(), PaletteView::main);
        }
    }

    // Checks the path from the main list into a folder and back out, one Escape per step, ending
    // with the window hiding.
    void escapeClosesOneThingAtATime()
    {
        const qint64 work = addFolder("Work");
        addPrompt("Alpha", "a", work);
        addPrompt("Beta", "b");
        settle(2, 1);
        state().setSelectedText(std::nullopt);

        // "All Folders" → the folder list → a folder.
        state().activateRow(0);
        QVERIFY(state().folderBrowsing());
        QCOMPARE(state().folderEntries().size(), 2); // Work, then Uncategorised
        // The uncategorised entry comes last, with id -1 and no prompt count.
        QCOMPARE(state().folderEntries().last().id, qint64(-1));
        QCOMPARE(state().folderEntries().last().promptCount, std::nullopt);
        // Enter opens the highlighted first entry, Work, and leaves folder browsing.
        press(Qt::Key_Return);
        QCOMPARE(m_library->activeFolderProvider().get(), std::optional<qint64>(work));
        QVERIFY(!state().folderBrowsing());

        // A preview over the folder: Escape closes the preview, then the folder (back to the main
        // list, not the folder list), then hides the window.
        QTRY_COMPARE(state().promptRows().size(), 1);
        // Right opens a preview of the selected prompt.
        press(Qt::Key_Right);
        QVERIFY(state().previewOpen());
        press(Qt::Key_Escape);
        QVERIFY(!state().previewOpen());
        QCOMPARE(m_library->activeFolderProvider().get(), std::optional<qint64>(work));
        press(Qt::Key_Escape);
        QVERIFY(!m_library->activeFolderProvider().get());
        QVERIFY(!state().folderBrowsing());
        // Back on the main list, row 0 is "All Folders" again, so the first prompt is row 1.
        QCOMPARE(state().selectedIndex(), 1);
        QCOMPARE(m_desktop.hides, 0);
        press(Qt::Key_Escape);
        QTRY_COMPARE(m_desktop.hides, 1);
    }

    // Each row lists the views in the order they are opened, then the order Escape must close
    // them. The close order is a fixed priority, not the reverse of opening: "edit before new"
    // opens edit first and still closes it first. The last row opens manual, enhancement, about
    // and closes them the other way round.
    void closeOrder_data()
    {
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QStringList>("closedInOrder");
        QTest::newRow("edit before new") << QStringList{"edit", "new"} << QStringList{"edit", "new"};
        QTest::newRow("delete before new") << QStringList{"delete", "new"} << QStringList{"delete", "new"};
        QTest::newRow("preview, import, settings")
            << QStringList{"preview", "import", "settings"} << QStringList{"preview", "import", "settings"};
        QTest::newRow("export before settings") << QStringList{"export", "settings"} << QStringList{"export", "settings"};
        QTest::newRow("about, enhancement, manual input")
            << QStringList{"manual", "enhancement", "about"} << QStringList{"about", "enhancement", "manual"};
    }

    // Views opened on top of each other close one per Escape, in the fixed order.
    void closeOrder()
    {
        QFETCH(QStringList, open);
        QFETCH(QStringList, closedInOrder);
        addPrompt("Alpha", "a");
        settle(1, 0);
        // Maps a view name to the palette flag that says whether that view is open. A name not in
        // the table reads as closed.
        const auto isOpen = [this](const QString &view) {
            const QHash<QString, bool> flags{
                {"new", state().newPromptOpen()},         {"edit", state().editOpen()},
                {"delete", state().deleteOpen()},         {"preview", state().previewOpen()},
                {"import", state().importOpen()},         {"export", state().exportOpen()},
                {"settings", state().settingsOpen()},     {"about", state().aboutOpen()},
                {"enhancement", state().enhancementShowing()}, {"manual", state().manualInputVisible()},
            };
            return flags.value(view);
        };
        const QHash<QString, std::function<void()>> openers{
            {"new", [this] { state().showSaveModal(); }},
            {"edit", [this] { state().editSelectedPrompt(); }},
            {"delete", [this] { state().deleteSelectedPrompt(); }},
            {"preview", [this] { state().previewSelectedPrompt(); }},
            {"import", [this] { state().openImport(); }},
            {"export", [this] { state().openExport(); }},
            {"settings", [this] { state().showSettingsModal(); }},
            {"about", [this] { state().showAboutModal(); }},
            {"enhancement", [this] { state().showEnhancementModal("text", true); }},
            {"manual", [this] { state().showManualEnhanceEntry(); state().showManualEnhanceInput(); }},
        };
        for (const QString &view : open) {
            openers.value(view)();
            // Checks that each view really opens while the earlier ones are still up, so the
            // Escape checks below start from a full stack.
            QVERIFY2(isOpen(view), qPrintable(view + " should be open"));
        }
        // Each Escape must close exactly the next view in the list and leave every view after it
        // open.
        for (const QString &view : closedInOrder) {
            press(Qt::Key_Escape);
            QVERIFY2(!isOpen(view), qPrintable(view + " should have closed"));
            for (const QString &later : closedInOrder.mid(closedInOrder.indexOf(view) + 1)) {
                if (later != "manual") // the manual-enhance dialog returns to its input
                    QVERIFY2(isOpen(later), qPrintable(later + " should still be open"));
            }
        }
        QCOMPARE(state().currentView(), PaletteView::main);
    }

    void keysBlockedByDialogsAndTheShortcutTable()
    {
        addPrompt("Alpha", "a");
        addPrompt("Beta", "b");
        settle(2, 0);
        // Ctrl+E edits the selected prompt, Alpha.
        press(Qt::Key_E, Qt::ControlModifier);
        QVERIFY(state().editOpen());
        // The edit dialog blocks the handler's list keys, and the table's list keys while a view is open.
        press(Qt::Key_Down);
        QCOMPARE(state().selectedIndex(), 0);
        // The shortcut table also refuses to open another dialog while the edit view is up.
        press(Qt::Key_N, Qt::ControlModifier);
        QVERIFY(!state().newPromptOpen());
        press(Qt::Key_Escape);
        QVERIFY(!state().editOpen());

        // The Meta variants of the delete and new-prompt shortcuts work as well as the Control
        // ones.
        press(Qt::Key_Backspace, Qt::MetaModifier);
        QVERIFY(state().deleteOpen());
        press(Qt::Key_Escape);
        press(Qt::Key_N, Qt::MetaModifier);
        QVERIFY(state().newPromptOpen());
        // Extra modifiers do not match the table's exact sets.
        state().hideSaveModal();
        // handleShortcut reports whether it took the key; Ctrl+Alt+N is not in the table, so it
        // returns false.
        QVERIFY(!state().handleShortcut(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier));
    }

    // Edit and Delete from the preview close the preview and open the matching dialog for the same
    // prompt. The dialog opens asynchronously, so QTRY waits for it.
    void previewEditAndDeleteSwitchDialogs()
    {
        addPrompt("Alpha", "a");
        settle(1, 0);
        press(Qt::Key_Right);
        QVERIFY(state().previewOpen());
        state().previewEdit();
        QVERIFY(!state().previewOpen());
        QTRY_VERIFY(state().editOpen());
        QCOMPARE(state().editPrompt()->title(), QString("Alpha"));
        state().hideEditModal();
        press(Qt::Key_Right);
        state().previewDelete();
        QTRY_VERIFY(state().deleteOpen());
        // Reporting the deletion closes the delete dialog.
        state().onDeleted();
        QVERIFY(!state().deleteOpen());
    }

    void manualEnhanceFlow()
    {
        settle(0, 0);
        // With no prompts and no folders, the list reports an empty library.
        QCOMPARE(state().listKind(), PaletteListKind::emptyLibrary);
        // Ctrl+Shift+E requests manual entry, which adds a leading row at index 0 even though the
        // library is empty.
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(state().manualEntryRequested());
        QVERIFY(state().hasLeadingRow());
        QCOMPARE(state().selectedIndex(), 0);
        // There is no selected text behind the manual row, so nothing is offered for enhancement
        // yet.
        QCOMPARE(awaitTask(state().getSelectedPromptContentForEnhancement()), std::nullopt);

        press(Qt::Key_Return);
        QVERIFY(state().manualInputVisible());
        QCOMPARE(state().currentView(), PaletteView::manualInput);
        // A blank submission sets an error and does not open the enhancement dialog.
        state().manualInputEdited("   ");
        state().submitManualEnhancement();
        QCOMPARE(state().manualInputError(), std::optional<QString>("Please enter a prompt to enhance"));
        // Editing the input clears the error. The submitted text is trimmed, while the input keeps
        // exactly what was typed, spaces included.
        state().manualInputEdited("  write a poem ");
        QVERIFY(!state().manualInputError());
        state().submitManualEnhancement();
        QVERIFY(state().enhancementShowing());
        QVERIFY(state().enhancementManual());
        QCOMPARE(state().enhancementText(), std::optional<QString>("write a poem"));

        // Closing the dialog returns to the input with the text still there.
        press(Qt::Key_Escape);
        QVERIFY(!state().enhancementShowing());
        QVERIFY(state().manualInputVisible());
        QCOMPARE(state().manualInputText(), QString("  write a poem "));
        press(Qt::Key_Escape);
        QVERIFY(!state().manualInputVisible());
        QCOMPARE(state().manualInputText(), QString("  write a poem "));
    }

    // The key identifies one instance of the enhancement dialog. Starting from key k: showing the
    // same text again keeps k, a different text gives k + 1, and hiding and then showing again
    // gives k + 2 even with unchanged text.
    void enhancementDialogIdentity()
    {
        state().showEnhancementModal("same");
        const int key = state().enhancementKey();
        state().showEnhancementModal("same");
        QCOMPARE(state().enhancementKey(), key);
        state().showEnhancementModal("other");
        QCOMPARE(state().enhancementKey(), key + 1);
        state().hideEnhancementModal();
        state().showEnhancementModal("other");
        QCOMPARE(state().enhancementKey(), key + 2);
    }

    // What happens on accept, save and model settings depends on where the enhanced text came
    // from: a selection or the manual input.
    void enhancementResultsByOrigin()
    {
        settle(0, 0);
        // From a selection: accept pastes into the previous application and hides.
        state().showEnhancementModal("rough");
        state().handleEnhancementAccept("polished");
        QTRY_COMPARE(m_desktop.hides, 1);
        QCOMPARE(m_desktop.inserted, QStringList{"polished"});
        QVERIFY(!state().enhancementShowing());

        // From the manual input: accept copies instead, and resets the manual state.
        state().showManualEnhanceEntry();
        state().showManualEnhanceInput();
        state().manualInputEdited("rough");
        state().submitManualEnhancement();
        state().handleEnhancementAccept("polished 2");
        QTRY_COMPARE(m_desktop.hides, 2);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("polished 2"));
        // Still one insert, so the manual accept went to the clipboard and not into another
        // application.
        QCOMPARE(m_desktop.inserted.size(), 1);
        QVERIFY(!state().manualEntryRequested());
        // After a manual accept, the manual entry request and its text are cleared.
        QCOMPARE(state().manualInputText(), QString());

        // Save to library opens the new-prompt dialog prefilled, marked by origin.
        state().showEnhancementModal("rough");
        state().handleSaveEnhancedPrompt("better");
        QVERIFY(state().newPromptOpen());
        // The prefill carries the enhanced text, and saveEnhancedOn records the origin as
        // "selection".
        QCOMPARE(state().savePrefillContent(), std::optional<QString>("better"));
        QCOMPARE(state().saveEnhancedOn(), std::optional<QString>("selection"));
        state().hideSaveModal();
        // Closing the new-prompt dialog drops the prefill, so the next new prompt starts empty.
        QVERIFY(!state().savePrefillContent());

        state().showEnhancementModal("x");
        state().handleOpenModelSettings();
        QVERIFY(state().settingsOpen());
        // The settings open directly on the model page; closing them clears that flag.
        QVERIFY(state().settingsOnModel());
        state().hideSettingsModal();
        QVERIFY(!state().settingsOnModel());
    }

    // Accept & Save pastes (from a selection) or copies (from the manual input, with a toast
    // saying so) and then opens the new-prompt dialog prefilled, marked by origin; a manual
    // Accept says it copied too.
    void acceptAndSaveByOrigin()
    {
        // Accept & Save never hides the window, in either origin, because the new-prompt dialog
        // must stay on screen.
        settle(0, 0);
        QSignalSpy toasts(&state(), &CommandPaletteScreenState::toastRequested);
        state().showEnhancementModal("rough");
        state().handleEnhancementAcceptAndSave("polished");
        QTRY_COMPARE(m_desktop.inserted, QStringList{"polished"});
        QTRY_VERIFY(state().newPromptOpen());
        QVERIFY(!state().enhancementShowing());
        QCOMPARE(state().savePrefillContent(), std::optional<QString>("polished"));
        QCOMPARE(state().saveEnhancedOn(), std::optional<QString>("selection"));
        QCOMPARE(m_desktop.hides, 0);
        QCOMPARE(toasts.size(), 0);
        state().hideSaveModal();

        // Clearing the clipboard first proves that the manual Accept & Save is what writes to it.
        QGuiApplication::clipboard()->clear();
        state().showManualEnhanceEntry();
        state().showManualEnhanceInput();
        state().manualInputEdited("rough");
        state().submitManualEnhancement();
        state().handleEnhancementAcceptAndSave("polished 2");
        QTRY_VERIFY(state().newPromptOpen());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("polished 2"));
        // The list still holds only the first insert; the manual text was copied, not inserted.
        QCOMPARE(m_desktop.inserted, QStringList{"polished"});
        QCOMPARE(state().savePrefillContent(), std::optional<QString>("polished 2"));
        QCOMPARE(state().saveEnhancedOn(), std::optional<QString>("manual"));
        QCOMPARE(toasts.size(), 1);
        // Argument 0 of toastRequested is the toast kind.
        QCOMPARE(toasts.first().at(0).value<ToastKind>(), ToastKind::info);
        QCOMPARE(toasts.first().at(1).toString(), QString("Copied to clipboard"));
        QCOMPARE(m_desktop.hides, 0);
        state().hideSaveModal();

        // Clearing the spy restarts the toast count for the plain manual Accept.
        toasts.clear();
        state().showManualEnhanceEntry();
        state().showManualEnhanceInput();
        state().manualInputEdited("again");
        state().submitManualEnhancement();
        state().handleEnhancementAccept("polished 3");
        // The count is 1 because neither Accept & Save hid the window before this.
        QTRY_COMPARE(m_desktop.hides, 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("polished 3"));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(0).value<ToastKind>(), ToastKind::info);
        QCOMPARE(toasts.first().at(1).toString(), QString("Copied to clipboard"));
    }

    // A tray prompt is inserted without hiding the window. When manual entry has been requested,
    // the tray prompt fills the manual input instead and is not inserted.
    void trayPromptFillsTheManualInputOrIsInserted()
    {
        settle(0, 0);
        state().handleTrayPromptContent("from tray");
        QTRY_COMPARE(m_desktop.inserted, QStringList{"from tray"});
        QCOMPARE(m_desktop.hides, 0);

        QSignalSpy text(&state(), &CommandPaletteScreenState::manualInputTextReset);
        state().showManualEnhanceEntry();
        state().handleTrayPromptContent("second");
        QVERIFY(state().manualInputVisible());
        QCOMPARE(state().manualInputText(), QString("second"));
        // The reset signal carries the new text as its first argument.
        QCOMPARE(text.last().first().toString(), QString("second"));
        QCOMPARE(m_desktop.inserted.size(), 1);
    }

    void renameAndDeleteActiveFolder()
    {
        const qint64 work = addFolder("Work");
        addPrompt("Alpha", "a", work);
        settle(1, 1);
        // Each rename takes the next answer in turn: the same name, a blank one, then one with
        // spaces around it.
        QStringList answers{"Work", "   ", "  Projects "};
        bool confirm = false;
        // Replaces the name and confirmation dialogs with callbacks. The answers list and the
        // confirm flag are captured by reference, so the test can change confirm between the two
        // deletes.
        state().setFolderPrompts({
            [&answers](QString) -> QCoro::Task<std::optional<QString>> { co_return answers.takeFirst(); },
            [&confirm](QString) -> QCoro::Task<bool> { co_return confirm; },
        });
        QSignalSpy toasts(&state(), &CommandPaletteScreenState::toastRequested);
        state().openFolder(work);

        state().renameActiveFolder(); // unchanged
        state().renameActiveFolder(); // blank
        // The renames run asynchronously, so the test waits before asserting that neither the
        // unchanged nor the blank name produced a toast.
        QTest::qWait(50);
        QCOMPARE(toasts.size(), 0);
        state().renameActiveFolder();
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(1).toString(), QString("Folder renamed"));
        // The spaces are trimmed, so the folder becomes "Projects".
        QTRY_COMPARE(state().activeFolderTitle(), std::optional<QString>("Projects"));

        // confirm is still false, so the confirmation returns false and the folder stays active.
        state().deleteActiveFolder(); // cancelled
        QTest::qWait(50);
        QCOMPARE(m_library->activeFolderProvider().get(), std::optional<qint64>(work));
        confirm = true;
        state().deleteActiveFolder();
        QTRY_VERIFY(!m_library->activeFolderProvider().get());
        QCOMPARE(toasts.last().at(1).toString(), QString("Folder deleted"));
        settle(1, 0);
        // The prompt survives the folder's deletion, now without a folder, and folderOf finds none
        // for it.
        QTRY_VERIFY(!state().promptRows().isEmpty() && !state().promptRows().first().folderId());
        QVERIFY(!state().folderOf(state().promptRows().first()));
    }

    // Each empty list gets a kind that says why it is empty: no search results, or an empty
    // folder.
    void emptyStatesSayWhyTheListIsEmpty()
    {
        const qint64 empty = addFolder("Empty");
        addPrompt("Alpha", "a");
        settle(1, 1);
        type("zzz");
        QTRY_COMPARE(state().listKind(), PaletteListKind::noResults);
        // trimmedQuery exposes the query behind the "no results" state.
        QCOMPARE(state().trimmedQuery(), QString("zzz"));
        state().openFolder(empty);
        QTRY_COMPARE(state().listKind(), PaletteListKind::emptyFolder);
        // An unknown folder id filters the list but has no banner title.
        m_library->activeFolderProvider().set(4242);
        QVERIFY(!state().activeFolderTitle());
        m_library->activeFolderProvider().set(-1);
        // Id -1 is the uncategorised filter, which has a banner title.
        QCOMPARE(state().activeFolderTitle(), std::optional<QString>("Uncategorised"));
        // Alpha has no folder, so under the uncategorised filter it is the only row.
        QTRY_COMPARE(state().rowCount(), 1);
    }

    // The list's records keep only the start of a long content once the search index has its
    // copy; choosing, copying, previewing, editing and enhancing read the whole from the store,
    // as it is now. A prompt deleted meanwhile is never pasted: the user is told why.
    void longContentsAreReadWholeFromTheStore()
    {
        // A long content made of 200 repeats of a line that mixes a dash, non-Latin text, an emoji
        // and blank lines. The record cut to its start must still be a true prefix of the whole.
        const QString content = QStringLiteral(u"Draft a reply — 返信を書いてください 🚀\n\n").repeated(200);
        const qint64 id = addPrompt("Reply", content);
        settle(1, 0);
        // Waits until the library's own record has dropped the whole content, so the row reads
        // only the kept start.
        QTRY_VERIFY(!m_library->promptsProvider().value().first().holdsContent());
        QCOMPARE(state().promptRows().size(), 1);
        const Prompt row = state().promptRows().at(0);
        QVERIFY(!row.holdsContent());
        QVERIFY(content.startsWith(row.contentLeft(400)));
        // simplified() collapses the blank lines before the kept start's length is measured
        // against the preview size.
        QVERIFY(row.contentLeft(400).simplified().size() >= Prompt::kPreviewUnits - 1);

        QCOMPARE(awaitTask(state().getSelectedPromptContentForEnhancement()), std::optional<QString>(content));
        // Setting "before" first means a changed clipboard proves that the copy ran.
        QGuiApplication::clipboard()->setText("before");
        state().copyPromptContent(row);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), content);

        state().previewSelectedPrompt();
        QTRY_VERIFY(state().previewPrompt().has_value());
        QCOMPARE(state().previewPrompt()->content(), content);
        state().hidePreviewModal();
        state().editSelectedPrompt();
        QTRY_VERIFY(state().editPrompt().has_value());
        QCOMPARE(state().editPrompt()->content(), content);
        state().hideEditModal();

        press(Qt::Key_Return);
        QTRY_COMPARE(m_desktop.hides, 1);
        QCOMPARE(m_desktop.inserted, QStringList{content});
        QTRY_COMPARE(awaitTask(db().getPrompt(id))->usageCount(), 1);
    }

    void aPromptDeletedMeanwhileIsNotPasted()
    {
        // 600 characters is long enough for the list's record to drop the content, as the wait
        // below confirms.
        const qint64 id = addPrompt("Doomed", QString(600, QLatin1Char('d')));
        settle(1, 0);
        QTRY_VERIFY(!state().promptRows().isEmpty() && !state().promptRows().at(0).holdsContent());
        // Deleted by another process (the prompt server): the list has not learnt of it yet.
        sqlite3 *other = nullptr;
        // A second SQLite connection deletes the row directly, so the app's providers are not told
        // and the list still shows the prompt.
        QCOMPARE(sqlite3_open(QFile::encodeName(m_dir->filePath("corvane.db")).constData(), &other), SQLITE_OK);
        // Waits up to 5000 ms if the app's connection holds a lock, instead of failing with
        // SQLITE_BUSY at once.
        sqlite3_busy_timeout(other, 5000);
        const QByteArray sql = "DELETE FROM prompts WHERE id = " + QByteArray::number(id);
        QCOMPARE(sqlite3_exec(other, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        QCOMPARE(state().promptRows().size(), 1);

        QSignalSpy toasts(&state(), &CommandPaletteScreenState::toastRequested);
        // Both Enter and copy read the whole content from the store, find the row gone, and show
        // the same toast in place of inserting or copying.
        press(Qt::Key_Return);
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(1).toString(), QString("This prompt no longer exists"));
        state().copyPromptContent(state().promptRows().at(0));
        QTRY_COMPARE(toasts.size(), 2);
        QCOMPARE(toasts.last().at(1).toString(), QString("This prompt no longer exists"));
        QVERIFY(m_desktop.inserted.isEmpty());
        QCOMPARE(m_desktop.hides, 0);
    }

    // Whitespace-only text leaves the clipboard unchanged and shows no toast, so only the second
    // call produces one.
    void copyPutsNonBlankTextOnTheClipboard()
    {
        QSignalSpy toasts(&state(), &CommandPaletteScreenState::toastRequested);
        QGuiApplication::clipboard()->setText("before");
        state().copyPromptToClipboard("  ");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
        state().copyPromptToClipboard("the prompt");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("the prompt"));
        QCOMPARE(toasts.size(), 1);
        // Argument 2 of toastRequested is compared with 5000.
        QCOMPARE(toasts.first().at(2).toInt(), 5000);
    }
};

// Runs every private slot in turn, with init() and cleanup() around each, under a GUI application
// that the clipboard tests need. The included .moc file supplies the Q_OBJECT code for a class
// declared in a .cpp file.
QTEST_MAIN(TestPaletteState)
#include "test_palette_state.moc"
