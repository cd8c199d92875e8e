/*
 * Exercises the new-prompt and edit-prompt dialogs with Qt Test, using a temporary library store,
 * a fake title suggester, fake enhancement views and recording telemetry. Before each slot, init
 * rebuilds every fake and the host window. A slot opens a dialog through openNew or openEdit,
 * which put it in the window and wire its close and enhancement-view callbacks to counters. The
 * slot then drives the dialog with simulated keys, clicks or direct calls. Results are read back
 * through SQL via rows, the current toast's message and type, the recorded telemetry names and
 * payloads, and the close counter, while toasts run on one manual clock installed for the whole
 * suite.
 */
#include "dialog_test_support.h"
#include "dialogs/controls/action_button.h"
#include "dialogs/edit_prompt_modal.h"
#include "dialogs/folder_selector.h"
#include "dialogs/save_prompt_modal.h"
#include "dialogs/title_buttons.h"
#include "dialogs/toast.h"
#include "fake_services.h"
#include "inference/inference_exceptions.h"
#include "library/store_test_support.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <chrono>

using namespace corvane;
using namespace corvane::testing;

namespace {
// Builds the model record that init stores in m_model. Slots that need "no model" reset m_model
// instead of changing this record.
InstalledModel installedModel()
{
    InstalledModel model;
    model.modelId = QStringLiteral("tiny-1b-q4");
    model.installPath = QStringLiteral("/models/tiny-1b-q4.gguf");
    model.bytes = 1234;
    return model;
}
} // namespace

// Qt Test runs initTestCase once, then init, one slot and cleanup for each slot, and finally
// cleanupTestCase. So the fields below are fresh per slot, except the clock and the telemetry
// object.
class TestPromptDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Starts in the light look. The screenshots slot switches to dark and back to light before
        // it returns.
        applyLook(false);
        // m_clock is a member of this object, so cleanupTestCase sets the static toast clock back
        // to null before the object goes away.
        Toast::setClock(&m_clock);
    }
    void cleanupTestCase() { Toast::setClock(nullptr); }

    // Recreates the store, fakes and window per slot, so no prompt rows, folders, suggester
    // requests or view records carry over from an earlier slot.
    void init()
    {
        m_store = std::make_unique<TempLibrary>();
        // The telemetry object lives for the whole suite, so its events are cleared rather than
        // the object rebuilt.
        m_telemetry.events.clear();
        m_suggester = std::make_unique<FakeTitleSuggester>();
        m_views = std::make_unique<FakeEnhancementViews>();
        m_model = installedModel();
        // Assigning from fromLibrary replaces the whole services struct, so the fake overrides
        // below must come after it.
        m_services = PromptDialogServices::fromLibrary(*m_store->library, m_telemetry);
        m_services.titleSuggester = m_suggester.get();
        m_services.enhancementViews = m_views.get();
        // The lambda reads m_model on each call. A slot that resets m_model before opening a
        // dialog therefore makes the dialog see no installed model.
        m_services.installedModel = [this] { return m_model; };
        // Reset per slot because several slots count closes from zero.
        m_closed = 0;
        m_viewChanges.clear();
        m_window = std::make_unique<HostWindow>();
    }

    void cleanup()
    {
        // Dismissing here lets the next slot's "no toast" checks start from nothing.
        Toast::dismiss();
        // The window, holding whatever dialog is open, is destroyed before the store the dialog's
        // services were built from.
        m_window.reset();
        m_store.reset();
    }

    // ---- new dialog: save flow ----

    void newDialogSavesIntoAFolderMatchedWithoutCase()
    {
        // "Work" exists before the dialog opens, so the typed "WORK" must match it regardless of
        // case. The single folder row afterwards shows no second folder was made.
        AppDatabase &db = m_store->library->databaseProvider();
        awaitTask(db.getOrCreateFolder(QStringLiteral("Work")));
        auto *dialog = openNew({});
        // A new dialog puts focus in the prompt field once shown; QTRY waits for activation.
        QTRY_VERIFY(dialog->promptField()->hasFocus());
        // The surrounding spaces on prompt and title are expected to be trimmed on save, as the
        // joined row shows.
        QTest::keyClicks(dialog->promptField(), QStringLiteral("  Draft a status update  "));
        dialog->titleField()->setFocus();
        QTest::keyClicks(dialog->titleField(), QStringLiteral(" Weekly status "));
        dialog->folderSelector()->field()->setFocus();
        QTest::keyClicks(dialog->folderSelector()->field(), QStringLiteral("WORK"));
        // Ctrl+Return while the folder field has focus triggers the save.
        QTest::keyClick(dialog->folderSelector()->field(), Qt::Key_Return, Qt::ControlModifier);

        QTRY_COMPARE(m_closed, 1);
        QCOMPARE(rows("SELECT p.title, p.content, f.name FROM prompts p JOIN folders f ON f.id = p.folder_id"),
                 QStringList{"Weekly status|Draft a status update|Work"});
        QCOMPARE(rows("SELECT COUNT(*) FROM folders"), QStringList{"1"});
        QCOMPARE(m_telemetry.names(), QStringList{"prompt_created"});
        // Toast::current is dereferenced directly here; the close counter reaching 1 means the
        // save finished and its toast is up.
        QCOMPARE(Toast::current()->message, QStringLiteral("Saved!"));
        QCOMPARE(Toast::current()->type, ToastType::success);
    }

    void newDialogCreatesANewFolderAndGeneratesAnEmptyTitle()
    {
        // No title is entered. The stored title is expected to be the first content line, "First
        // line here", and "  Ideas  " is trimmed and created as a new folder.
        auto *dialog = openNew({});
        dialog->promptField()->setPlainText(QStringLiteral("First line here\nsecond line"));
        dialog->folderSelector()->field()->setText(QStringLiteral("  Ideas  "));
        // Saves with a mouse click on the save button rather than a key shortcut.
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(m_closed, 1);
        QCOMPARE(rows("SELECT p.title, f.name FROM prompts p JOIN folders f ON f.id = p.folder_id"),
                 QStringList{"First line here|Ideas"});
    }

    void blankPromptSavesNothingAndSaysNothing()
    {
        // The prompt holds only spaces, so Meta+Return must not save, even though a title is
        // present.
        auto *dialog = openNew({});
        QTRY_VERIFY(dialog->promptField()->hasFocus());
        QTest::keyClicks(dialog->promptField(), QStringLiteral("   "));
        dialog->titleField()->setText(QStringLiteral("Only a title"));
        QTest::keyClick(dialog->promptField(), Qt::Key_Return, Qt::MetaModifier);
        // A fixed wait gives any asynchronous save a chance to land before the negative checks
        // that follow.
        QTest::qWait(200);
        QCOMPARE(rows("SELECT COUNT(*) FROM prompts"), QStringList{"0"});
        QVERIFY(!Toast::current());
        QCOMPARE(m_closed, 0);
        // Both action buttons depend on non-blank content, so whitespace-only text leaves them
        // disabled.
        QVERIFY(!dialog->enhanceButton()->isEnabled());
        QVERIFY(!dialog->generateTitleButton()->isEnabled());
    }

    // Each row puts one field one past its limit: 201 characters against the 200-character title
    // limit, or 50001 against the 50000-character content limit. Each row pairs that value with
    // its expected error text, for both the new and the edit form.
    void overLongInputIsReportedAndKept_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("message");
        const QString longTitle(201, QLatin1Char('t'));
        const QString longContent(50001, QLatin1Char('c'));
        QTest::newRow("new, 201-character title") << false << longTitle << "fine" << "Title must be 200 characters or less";
        QTest::newRow("new, 50001-character content") << false << "ok" << longContent << "Content must be 50000 characters or less";
        QTest::newRow("edit, 201-character title") << true << longTitle << "fine" << "Title must be 200 characters or less";
        QTest::newRow("edit, 50001-character content") << true << "ok" << longContent << "Content must be 50000 characters or less";
    }

    // The same refusal must hold on both forms; the edit rows start from a stored prompt.
    void overLongInputIsReportedAndKept()
    {
        QFETCH(bool, edit);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, message);
        PromptFormModal *dialog = nullptr;
        if (edit)
            dialog = openEdit(storedPrompt(QStringLiteral("Before"), QStringLiteral("before"), std::nullopt));
        else
            dialog = openNew({});
        dialog->titleField()->setText(title);
        dialog->promptField()->setPlainText(content);
        // save is called directly, so the result does not depend on focus or key handling.
        dialog->save();
        QTRY_VERIFY(Toast::current());
        QCOMPARE(Toast::current()->type, ToastType::error);
        QCOMPARE(Toast::current()->message, message);
        QCOMPARE(m_closed, 0);
        // A refused save keeps the over-long text in the fields, so the user can shorten it rather
        // than retype it.
        QCOMPARE(dialog->titleField()->text(), title);
        QCOMPARE(dialog->promptField()->toPlainText(), content);
        QCOMPARE(m_telemetry.events.size(), 0);
        // The edit rows stored one prompt through storedPrompt beforehand, so one row remains; the
        // new rows started with none.
        QCOMPARE(rows("SELECT COUNT(*) FROM prompts"), QStringList{edit ? "1" : "0"});
    }

    // The 201-character title fails validation, yet the "Fresh" folder row exists afterwards. That
    // shows the folder is created before the prompt is checked.
    void theFolderIsCreatedBeforeThePromptIsValidated()
    {
        auto *dialog = openNew({});
        dialog->promptField()->setPlainText(QStringLiteral("content"));
        dialog->titleField()->setText(QString(201, QLatin1Char('x')));
        dialog->folderSelector()->field()->setText(QStringLiteral("Fresh"));
        dialog->save();
        QTRY_VERIFY(Toast::current());
        QCOMPARE(rows("SELECT name FROM folders"), QStringList{"Fresh"});
        QCOMPARE(rows("SELECT COUNT(*) FROM prompts"), QStringList{"0"});
    }

    void aFolderNameTheStoreRefusesIsReported()
    {
        // 100 grapheme clusters outside the basic plane: 200 UTF-16 code units.
        const QString name = QString::fromUtf8("\xF0\x9F\x93\x81").repeated(100);
        // The existing comment gives the name as 100 clusters but 200 code units.
        auto *dialog = openNew({});
        dialog->promptField()->setPlainText(QStringLiteral("content"));
        dialog->folderSelector()->field()->setText(name);
        // The field keeps the whole name, so its own limit counts these clusters as 100
        // characters.
        QCOMPARE(dialog->folderSelector()->text(), name);
        dialog->save();
        QTRY_VERIFY(Toast::current());
        // The store still refuses the name with its 100-character message, so the field's count
        // and the store's count differ for such names.
        QCOMPARE(Toast::current()->message, QStringLiteral("Folder name must be 100 characters or less"));
        QCOMPARE(rows("SELECT COUNT(*) FROM prompts"), QStringList{"0"});
        QCOMPARE(m_closed, 0);
    }

    // The database is closed after the dialog opened, so only the save itself fails.
    void storeFailureShowsTheRepositoryMessage()
    {
        auto *dialog = openNew({});
        dialog->promptField()->setPlainText(QStringLiteral("content"));
        m_store->library->databaseProvider().close();
        dialog->save();
        QTRY_VERIFY(Toast::current());
        // The toast shows the repository's generic failure text and the dialog stays open.
        QCOMPARE(Toast::current()->message, QStringLiteral("Failed to save prompt"));
        QCOMPARE(m_closed, 0);
    }

    // Detaches the dialog right after the save starts. The write still completes, but the late
    // completion must not toast, record telemetry or call onClose.
    void aSaveFinishingAfterCloseIsDropped()
    {
        auto *dialog = openNew({});
        dialog->promptField()->setPlainText(QStringLiteral("content"));
        dialog->save();
        m_window->setContent(nullptr);
        // QTRY waits for the write to reach the database.
        QTRY_COMPARE(rows("SELECT COUNT(*) FROM prompts"), QStringList{"1"});
        // The extra wait lets the save's completion handler run before the negative checks.
        QTest::qWait(100);
        QVERIFY(!Toast::current());
        QCOMPARE(m_telemetry.events.size(), 0);
        QCOMPARE(m_closed, 0);
    }

    // ---- edit dialog ----

    void editDialogShowsTheFolderOnceLoadedAndKeepsTheRecord()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        // The folder id is kept to compare against the saved record at the end.
        const auto folder = awaitTask(db.getOrCreateFolder(QStringLiteral("Work")));
        Prompt prompt = storedPrompt(QStringLiteral("Old"), QStringLiteral("old content"), folder->id());
        // Usage is raised once and the prompt re-read, so the value handed to the dialog carries
        // the updated usage fields that the edit must leave as they are.
        awaitTask(db.incrementUsage(prompt.id()));
        prompt = *awaitTask(db.getPrompt(prompt.id()));
        auto *dialog = openEdit(prompt);
        // The folder name loads asynchronously after opening, hence the QTRY before reading the
        // selector text.
        QTRY_VERIFY(dialog->folderLoaded());
        QCOMPARE(dialog->folderSelector()->text(), QStringLiteral("Work"));
        // The edit form focuses the title field, whereas the new form focuses the prompt field.
        QTRY_VERIFY(dialog->titleField()->hasFocus());
        QCOMPARE(dialog->promptField()->toPlainText(), QStringLiteral("old content"));

        // Selecting all first makes the typed text replace "Old" instead of appending to it.
        dialog->titleField()->selectAll();
        QTest::keyClicks(dialog->titleField(), QStringLiteral("New title"));
        QTest::keyClick(dialog->titleField(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(m_closed, 1);
        QCOMPARE(Toast::current()->message, QStringLiteral("Updated!"));
        QCOMPARE(m_telemetry.names(), QStringList{"prompt_edited"});
        const Prompt saved = *awaitTask(db.getPrompt(prompt.id()));
        QCOMPARE(saved.title(), QStringLiteral("New title"));
        QCOMPARE(saved.folderId(), folder->id());
        // usageCount is 1 from the single incrementUsage call. createdAt and lastUsedAt must also
        // equal the values before the edit.
        QCOMPARE(saved.usageCount(), 1);
        QCOMPARE(saved.createdAt(), prompt.createdAt());
        QCOMPARE(saved.lastUsedAt(), prompt.lastUsedAt());
    }

    // The prompt starts in "Work", and the selector's clear action must set it to no folder.
    void clearingTheFolderMovesThePromptToUncategorised()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        const auto folder = awaitTask(db.getOrCreateFolder(QStringLiteral("Work")));
        const Prompt prompt = storedPrompt(QStringLiteral("Filed"), QStringLiteral("text"), folder->id());
        auto *dialog = openEdit(prompt);
        QTRY_VERIFY(dialog->folderSelector());
        // The clear action is found by its object name. It is visible only while the field holds a
        // folder.
        QAction *clear = dialog->folderSelector()->findChild<QAction *>(QStringLiteral("clearFolder"));
        QVERIFY(clear->isVisible());
        QCOMPARE(clear->toolTip(), QStringLiteral("Clear folder"));
        clear->trigger();
        // After clearing, the selected name is nullopt rather than an empty string, and the action
        // hides itself.
        QCOMPARE(dialog->selectedFolderName(), std::nullopt);
        QVERIFY(!clear->isVisible());
        dialog->save();
        QTRY_COMPARE(m_closed, 1);
        // A null folder_id stored for the prompt yields "1" from the IS NULL test.
        QCOMPARE(rows("SELECT folder_id IS NULL FROM prompts"), QStringList{"1"});
    }

    // With the title cleared, the leading blank line and the spaces around the next line are
    // skipped, so the stored title is "Opening line of the prompt".
    void editWithAnEmptyTitleStoresTheFirstLine()
    {
        const Prompt prompt = storedPrompt(QStringLiteral("Named"), QStringLiteral("text"), std::nullopt);
        auto *dialog = openEdit(prompt);
        dialog->titleField()->clear();
        dialog->promptField()->setPlainText(QStringLiteral("\n  Opening line of the prompt  \nmore"));
        dialog->save();
        QTRY_COMPARE(m_closed, 1);
        QCOMPARE(rows("SELECT title FROM prompts"), QStringList{"Opening line of the prompt"});
    }

    void editOfAPromptWhoseFolderWasDeletedShowsNoFolder()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        const auto folder = awaitTask(db.getOrCreateFolder(QStringLiteral("Gone")));
        const Prompt prompt = storedPrompt(QStringLiteral("Orphan"), QStringLiteral("text"), folder->id());
        // Deleting the folder leaves the prompt value passed to openEdit still holding the old
        // folder id.
        awaitTask(db.deleteFolder(folder->id()));
        auto *dialog = openEdit(prompt); // the record still names the deleted folder
        QTRY_VERIFY(dialog->folderLoaded());
        // Once loading finds no such folder, the selector shows empty text and the form selects no
        // folder.
        QCOMPARE(dialog->folderSelector()->text(), QString());
        QCOMPARE(dialog->selectedFolderName(), std::nullopt);
    }

    void savingBeforeTheFolderIsKnownKeepsTheFolder()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        const auto folder = awaitTask(db.getOrCreateFolder(QStringLiteral("Work")));
        const Prompt prompt = storedPrompt(QStringLiteral("Quick"), QStringLiteral("text"), folder->id());
        // Opened without showing the window and checked before events run, so folderLoaded is
        // still false when save is called.
        auto *dialog = openEdit(prompt, /*show=*/false);
        QVERIFY(!dialog->folderLoaded());
        dialog->titleField()->setText(QStringLiteral("Quick edit"));
        dialog->save();
        QTRY_COMPARE(m_closed, 1);
        // The saved folder_id equals the original one, so a folder that has not loaded yet is
        // kept, not cleared.
        QCOMPARE(rows("SELECT title, folder_id FROM prompts"),
                 QStringList{QStringLiteral("Quick edit|%1").arg(folder->id())});
    }

    void editOfADeletedPromptIsNotReportedAsUpdated()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        const Prompt prompt = storedPrompt(QStringLiteral("Soon gone"), QStringLiteral("text"), std::nullopt);
        auto *dialog = openEdit(prompt);
        // The prompt is deleted from the store while its edit dialog is still open.
        awaitTask(db.deletePrompt(prompt.id()));
        dialog->promptField()->setPlainText(QStringLiteral("my edit"));
        dialog->save();
        QTRY_VERIFY(Toast::current());
        QCOMPARE(Toast::current()->type, ToastType::error);
        // The save reports that the prompt no longer exists. It keeps the dialog open with the
        // user's text and records no telemetry.
        QCOMPARE(Toast::current()->message, QStringLiteral("This prompt no longer exists"));
        QCOMPARE(m_closed, 0);
        QCOMPARE(dialog->promptField()->toPlainText(), QStringLiteral("my edit"));
        QCOMPARE(m_telemetry.events.size(), 0);
    }

    // ---- folder field ----

    void folderSuggestions()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        // Seven folders are stored. In binary name order, "Working notes" sorts before "Workshop"
        // because 'i' is less than 's'.
        for (const char *name : {"Alpha work", "Beta", "Homework", "Network", "Work", "Workshop", "Working notes"})
            awaitTask(db.getOrCreateFolder(QString::fromUtf8(name)));
        auto *dialog = openNew({});
        // Waits until the folder list has loaded, so typing has data to suggest from.
        QTRY_VERIFY(m_store->library->foldersProvider().hasValue());
        FolderSelector *selector = dialog->folderSelector();
        QLineEdit *field = selector->field();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        // "WOR" matches six names regardless of case; every name except "Beta" matches. The list
        // keeps the first five in folder order, so "Workshop", the sixth, is left out.
        QTest::keyClicks(field, QStringLiteral("WOR"));
        // Names in folder-list order (by name, binary), at most five.
        QCOMPARE(selector->suggestions(),
                 (QStringList{"Alpha work", "Homework", "Network", "Work", "Working notes"}));
        QVERIFY(selector->suggestionsVisible());
        QWidget *list = selector->suggestionList();
        const QRect fieldRect(field->mapTo(m_window.get(), QPoint(0, 0)), field->size());
        // The list is aligned to the field in window coordinates, with the same width and left
        // edge.
        QCOMPARE(list->width(), field->width());
        QCOMPARE(list->x(), fieldRect.x());
        // Near the bottom of the small window the list opens upwards, keeping the 4-pixel gap.
        if (fieldRect.bottom() + 1 + FolderSelector::kListGap + list->height() <= m_window->height())
            QCOMPARE(list->y(), fieldRect.bottom() + 1 + FolderSelector::kListGap);
        else
            QCOMPARE(list->geometry().bottom() + 1 + FolderSelector::kListGap, fieldRect.y());

        // Clicking a row takes its name and keeps the focus in the field.
        QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(list->width() / 2, 4 + 32 * 2 + 16));
        // The clicked row is the third suggestion, "Network". The cursor lands at 7, the length of
        // the name, which is the end of the text.
        QCOMPARE(field->text(), QStringLiteral("Network"));
        QCOMPARE(field->cursorPosition(), 7);
        QCOMPARE(dialog->selectedFolderName(), QStringLiteral("Network"));
        QVERIFY(!selector->suggestionsVisible());
        QVERIFY(field->hasFocus());

        // Text of only spaces gives no suggestions and no folder name.
        field->clear();
        QTest::keyClicks(field, QStringLiteral("   "));
        QVERIFY(!selector->suggestionsVisible());
        QCOMPARE(selector->suggestions(), QStringList());
        QCOMPARE(dialog->selectedFolderName(), std::nullopt);

        // The field now holds "   zzz" because it was not cleared. The selected name is trimmed to
        // "zzz", and no folder matches, so no list appears.
        QTest::keyClicks(field, QStringLiteral("zzz"));
        QVERIFY(!selector->suggestionsVisible());
        QCOMPARE(dialog->selectedFolderName(), QStringLiteral("zzz"));

        field->clear();
        // "beta" matches "Beta" without regard to case, so the list opens.
        QTest::keyClicks(field, QStringLiteral("beta"));
        QVERIFY(selector->suggestionsVisible());
        // Return closes the list but keeps the typed "beta" rather than taking the stored spelling
        // "Beta".
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!selector->suggestionsVisible());
        QCOMPARE(dialog->selectedFolderName(), QStringLiteral("beta"));

        // Backspace leaves "bet", which still matches, so the list reopens.
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(selector->suggestionsVisible());
        // Moving focus to the title hides the list once the focus change is processed, hence QTRY.
        dialog->titleField()->setFocus();
        QTRY_VERIFY(!selector->suggestionsVisible());

        // The palette hiding the dialog takes the list with it; closing it removes the list.
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // "a" matches several names, so the list opens again.
        QTest::keyClicks(field, QStringLiteral("a"));
        QVERIFY(selector->suggestionsVisible());
        // Hiding the dialog hides the list, but the list widget still exists, as the QPointer
        // shows.
        dialog->hide();
        QVERIFY(!selector->suggestionsVisible());
        QPointer<QWidget> listAfterHide = selector->suggestionList();
        QVERIFY(listAfterHide);
        // Removing the dialog from the window destroys the list as well; the guarded pointer turns
        // null.
        m_window->setContent(nullptr);
        QVERIFY(!listAfterHide);
    }

    void folderFieldKeepsOneHundredCharacters_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        // Ten letters repeated 15 times give 150 letters; the kept value is the first 100.
        const QString ascii = QStringLiteral("abcdefghij").repeated(15);
        QTest::newRow("150 letters") << ascii << ascii.left(100);
        // Each family emoji is one user-perceived character of several code units.
        const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
        // 150 clusters are cut to 100 clusters, not to 100 code units.
        QTest::newRow("150 emoji clusters") << family.repeated(150) << family.repeated(100);
        // 120 repeats are cut to 100, with each repeated unit counted as one character.
        QTest::newRow("accented letters") << QString::fromUtf8("e\xCC\x81").repeated(120)
                                          << QString::fromUtf8("e\xCC\x81").repeated(100);
        // Text at exactly the limit passes through unchanged.
        QTest::newRow("exactly 100") << ascii.left(100) << ascii.left(100);
    }

    void folderFieldKeepsOneHundredCharacters()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        auto *dialog = openNew({});
        QLineEdit *field = dialog->folderSelector()->field();
        field->setFocus();
        QGuiApplication::clipboard()->setText(pasted);
        // Ctrl+V pastes from the clipboard. The field must cut the text at paste time and leave
        // the cursor at the end of what it kept.
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), kept);
        QCOMPARE(field->cursorPosition(), kept.size());
        // The selected name matches the cut text, not the pasted one.
        QCOMPARE(dialog->selectedFolderName(), kept);
    }

    // ---- title generation ----

    void generateTitleButtonFollowsContentAndRequests()
    {
        auto *dialog = openNew({});
        GenerateTitleButton *button = dialog->generateTitleButton();
        // The button is present and visible but disabled while the prompt is empty.
        QVERIFY(button && button->isVisible());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("Generate title"));
        // The typed text has spaces around it; the request must carry the trimmed content.
        QTest::keyClicks(dialog->promptField(), QStringLiteral("  Explain closures in JavaScript  "));
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        // The fake records each request in order, and the slot later resolves or fails it by
        // index.
        QCOMPARE(m_suggester->requests.size(), 1);
        QCOMPARE(m_suggester->requests[0].text, QStringLiteral("Explain closures in JavaScript"));
        QVERIFY(dialog->isGeneratingTitle());
        QVERIFY(!button->isEnabled());
        // While a request runs, the button is disabled and its tooltip changes.
        QCOMPARE(button->toolTip(), QStringLiteral("Generating title..."));

        // The user types meanwhile; the generated title still replaces the field.
        QTest::keyClicks(dialog->titleField(), QStringLiteral("my own"));
        // Resolving request 0 overwrites the "my own" typed in the meantime.
        m_suggester->resolve(0, QStringLiteral("JavaScript Closures"));
        QTRY_COMPARE(dialog->titleField()->text(), QStringLiteral("JavaScript Closures"));
        QVERIFY(!dialog->isGeneratingTitle());
        QVERIFY(button->isEnabled());

        // Enter or Space on the focused button asks again; Ctrl+Enter saves instead.
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        // Space on the focused button sends a second request. The button must be resolved and
        // enabled again before Return sends the third.
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(m_suggester->requests.size(), 2);
        m_suggester->resolve(1, QStringLiteral("Closures"));
        QTRY_VERIFY(button->isEnabled());
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(m_suggester->requests.size(), 3);
        m_suggester->resolve(2, QStringLiteral("Closures again"));
        QTRY_VERIFY(button->isEnabled());
        button->setFocus();
        // Ctrl+Return on the button saves instead: the request count stays at 3 and the dialog
        // closes.
        QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(m_suggester->requests.size(), 3);
        QTRY_COMPARE(m_closed, 1);
    }

    void theNewestTitleRequestWins()
    {
        auto *dialog = openNew({});
        dialog->promptField()->setPlainText(QStringLiteral("Plan a trip to Lisbon"));
        dialog->generateTitle();
        // The second call cancels the first request's token, so only the newest request is live.
        dialog->generateTitle();
        QCOMPARE(m_suggester->requests.size(), 2);
        QVERIFY(m_suggester->requests[0].token.isCancelled());
        QVERIFY(!m_suggester->requests[1].token.isCancelled());
        m_suggester->resolve(1, QStringLiteral("Lisbon Trip"));
        QTRY_COMPARE(dialog->titleField()->text(), QStringLiteral("Lisbon Trip"));
        // Resolving the cancelled first request afterwards must not replace the title; the wait
        // lets that late result be delivered.
        m_suggester->resolve(0, QStringLiteral("Stale"));
        QTest::qWait(50);
        QCOMPARE(dialog->titleField()->text(), QStringLiteral("Lisbon Trip"));
    }

    void saveInvalidatesARunningTitleRequest()
    {
        auto *dialog = openNew({});
        dialog->promptField()->setPlainText(QStringLiteral("Plan a trip to Porto"));
        dialog->titleField()->setText(QStringLiteral("Mine"));
        dialog->generateTitle();
        // The request number is read before saving so its increase can be checked.
        const int before = dialog->titleRequestNumber();
        dialog->save();
        // Saving raises the request number and cancels the running token, so a result that arrives
        // afterwards is ignored.
        QVERIFY(dialog->titleRequestNumber() > before);
        QVERIFY(m_suggester->requests[0].token.isCancelled());
        QVERIFY(!dialog->isGeneratingTitle());
        m_suggester->resolve(0, QStringLiteral("Too late"));
        QTRY_COMPARE(m_closed, 1);
        // The stored title is the user's "Mine", not the late "Too late".
        QCOMPARE(rows("SELECT title FROM prompts"), QStringList{"Mine"});
    }

    void titleFailuresAreToasted_data()
    {
        // kind indexes failure(): 0 is a missing model, 1 a timeout, 2 a cancellation, 3 an engine
        // process error, and anything else a plain runtime_error.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("no model") << 0 << "No local model is available. Open Settings to pick or reinstall one.";
        QTest::newRow("time-out") << 1 << "The local model took too long to name this. Try again.";
        QTest::newRow("cancelled") << 2 << "Cancelled.";
        QTest::newRow("engine error") << 3 << "Could not generate a title. Please try again.";
        // Kinds 3 and 4 share the same generic message.
        QTest::newRow("anything else") << 4 << "Could not generate a title. Please try again.";
    }

    void titleFailuresAreToasted()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        // Runs each kind on both forms. The toast is dismissed and the requests cleared on each
        // pass, so index 0 always means this pass's request.
        for (bool edit : {false, true}) {
            Toast::dismiss();
            m_suggester->requests.clear();
            // Opening a dialog replaces the previous pass's dialog in the window.
            PromptFormModal *dialog =
                edit ? static_cast<PromptFormModal *>(
                           openEdit(storedPrompt(QStringLiteral("T"), QStringLiteral("Some text"), std::nullopt)))
                     : openNew({});
            dialog->promptField()->setPlainText(QStringLiteral("Some text"));
            dialog->generateTitle();
            m_suggester->fail(0, failure(kind));
            QTRY_VERIFY(Toast::current());
            QCOMPARE(Toast::current()->type, ToastType::error);
            QCOMPARE(Toast::current()->message, message);
            QVERIFY(!dialog->isGeneratingTitle());
            // A failure leaves the title as it was: "T" from the stored prompt on the edit form,
            // empty on the new form.
            QCOMPARE(dialog->titleField()->text(), edit ? QStringLiteral("T") : QString());
        }
    }

    void prefilledEnhancedContentNamesItselfSilently()
    {
        // Prefilled content with the source "selection" starts a title request without any click
        // and moves focus to the title.
        auto *dialog = openNew({QStringLiteral("Write a haiku about autumn"), QStringLiteral("selection")});
        QTRY_COMPARE(m_suggester->requests.size(), 1);
        QVERIFY(dialog->titleField()->hasFocus());
        // The baseline records the prefilled text together with its source.
        QCOMPARE(dialog->baseline(), (EnhancedBaseline{"Write a haiku about autumn", "selection"}));
        m_suggester->resolve(0, QStringLiteral("Autumn Haiku"));
        QTRY_COMPARE(dialog->titleField()->text(), QStringLiteral("Autumn Haiku"));

        // A silent request that fails shows nothing.
        Toast::dismiss();
        // A prefill without a source yields no baseline but still starts a silent title request.
        auto *second = openNew({QStringLiteral("Another prompt"), std::nullopt});
        QTRY_COMPARE(m_suggester->requests.size(), 2);
        QCOMPARE(second->baseline(), std::nullopt);
        // failure(1) is the timeout. A silent request that fails clears the busy state and shows
        // no toast.
        m_suggester->fail(1, failure(1));
        QTRY_VERIFY(!second->isGeneratingTitle());
        QTest::qWait(50);
        QVERIFY(!Toast::current());
    }

    void noModelOrNoSuggesterMeansNoTitleGeneration_data()
    {
        QTest::addColumn<bool>("model");
        QTest::addColumn<bool>("suggester");
        // Each row takes away one prerequisite for title generation.
        QTest::newRow("no model installed") << false << true;
        QTest::newRow("model but no suggester") << true << false;
    }

    void noModelOrNoSuggesterMeansNoTitleGeneration()
    {
        QFETCH(bool, model);
        QFETCH(bool, suggester);
        // With m_model empty, the services lambda reports no installed model.
        if (!model)
            m_model.reset();
        // Set before openNew, so the dialog is built without a suggester.
        if (!suggester)
            m_services.titleSuggester = nullptr;
        auto *dialog = openNew({QStringLiteral("Prefilled"), QStringLiteral("manual")});
        QTRY_VERIFY(dialog->titleField()->hasFocus());
        QTest::qWait(50);
        // The generate button is not created at all. A direct generateTitle call also sends
        // nothing, even with prefilled content.
        QVERIFY(!dialog->generateTitleButton());
        QCOMPARE(m_suggester->requests.size(), 0);
        dialog->generateTitle();
        QCOMPARE(m_suggester->requests.size(), 0);
    }

    void aTitleArrivingAfterCloseIsDropped()
    {
        auto *dialog = openNew({});
        dialog->promptField()->setPlainText(QStringLiteral("Text"));
        dialog->generateTitle();
        // Escape in the prompt field closes the dialog at once, and the running request's token is
        // cancelled.
        QTest::keyClick(dialog->promptField(), Qt::Key_Escape);
        QCOMPARE(m_closed, 1);
        QVERIFY(m_suggester->requests[0].token.isCancelled());
        // failure(2) is a cancellation. When it is delivered after the close, it must not toast.
        m_suggester->fail(0, failure(2));
        QTest::qWait(50);
        QVERIFY(!Toast::current());
        // Removes the closed dialog and drops the fake's recorded request before cleanup runs.
        m_window->setContent(nullptr);
        m_suggester->requests.clear();
    }

    // ---- keys, copy and the enhancement view ----

    void escapeClosesFromEveryField()
    {
        // Visits the title field, the prompt field and the folder field in turn. Each pass opens a
        // fresh dialog, which replaces the previous one.
        for (int field = 0; field < 3; ++field) {
            m_closed = 0;
            auto *dialog = openNew({});
            QWidget *target = field == 0   ? static_cast<QWidget *>(dialog->titleField())
                              : field == 1 ? static_cast<QWidget *>(dialog->promptField())
                                           : dialog->folderSelector()->field();
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
            QCOMPARE(m_closed, 1);
        }
        // No Escape press saved anything.
        QCOMPARE(rows("SELECT COUNT(*) FROM prompts"), QStringList{"0"});
    }

    void ctrlEnterOnEnhanceSavesWhileEnterOpensTheView()
    {
        // With no enhancement views service, opening enhancement shows the fallback view named
        // "enhancementUnavailableView".
        m_services.enhancementViews = nullptr;
        auto *dialog = openNew({});
        dialog->promptField()->setPlainText(QStringLiteral("Improve me"));
        EnhanceButton *enhance = dialog->enhanceButton();
        QVERIFY(enhance->isEnabled());
        enhance->setFocus();
        QTRY_VERIFY(enhance->hasFocus());
        QTest::keyClick(enhance, Qt::Key_Return);
        QVERIFY(dialog->isShowingEnhancement());
        // Opening the view reports true through onEnhancementViewChanged.
        QCOMPARE(m_viewChanges, QList<bool>{true});
        QWidget *view = dialog->enhancementView();
        QCOMPARE(view->objectName(), QStringLiteral("enhancementUnavailableView"));
        QTRY_VERIFY(view->hasFocus());
        // The dialog handles no keys while the view is up.
        QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
        QTest::qWait(50);
        QCOMPARE(rows("SELECT COUNT(*) FROM prompts"), QStringList{"0"});
        // Escape in the view closes only the view. It reports false, and the dialog stays open
        // with its content.
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(!dialog->isShowingEnhancement());
        QCOMPARE(m_viewChanges, (QList<bool>{true, false}));
        QCOMPARE(m_closed, 0);
        QCOMPARE(dialog->promptField()->toPlainText(), QStringLiteral("Improve me"));

        enhance->setFocus();
        QTRY_VERIFY(enhance->hasFocus());
        // Ctrl+Return on the focused Enhance button saves rather than opening the view.
        QTest::keyClick(enhance, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(m_closed, 1);
        QVERIFY(!dialog->isShowingEnhancement());
        QCOMPARE(rows("SELECT content FROM prompts"), QStringList{"Improve me"});
    }

    void acceptedEnhancementIsReportedWhenSaved_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("model");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("editSize");
        // edit_size reflects how much of the accepted text changed before saving. Unchanged text
        // gives "none", one word gives "light", and a full rewrite gives "heavy".
        QTest::newRow("new, unchanged") << false << true << "" << "none";
        QTest::newRow("new, one word changed") << false << true << "one" << "light";
        // With no model, model_id is reported as "unknown".
        QTest::newRow("edit, rewritten, no model") << true << false << "all" << "heavy";
    }

    void acceptedEnhancementIsReportedWhenSaved()
    {
        QFETCH(bool, edit);
        QFETCH(bool, model);
        QFETCH(QString, change);
        QFETCH(QString, editSize);
        if (!model)
            m_model.reset();
        PromptFormModal *dialog =
            edit ? static_cast<PromptFormModal *>(
                       openEdit(storedPrompt(QStringLiteral("T"), QStringLiteral("rough draft"), std::nullopt)))
                 : openNew({});
        // The view receives the trimmed text, "rough draft", and a surface name that depends on
        // the form.
        dialog->promptField()->setPlainText(QStringLiteral("  rough draft  "));
        dialog->openEnhancement();
        QCOMPARE(m_views->lastText, QStringLiteral("rough draft"));
        QCOMPARE(m_views->lastSurface, edit ? QStringLiteral("edit_modal") : QStringLiteral("save_modal"));
        // This surface is given no accept-and-save callback.
        QVERIFY(!m_views->lastCallbacks.onAcceptAndSave);
        // Simulates accepting the fake's enhanced text. That closes the view and fills the prompt
        // field with the accepted text.
        m_views->lastCallbacks.onAccept(m_views->enhancedText);
        QVERIFY(!dialog->isShowingEnhancement());
        QCOMPARE(dialog->promptField()->toPlainText(), m_views->enhancedText);
        // "one" swaps the word "plain" in the accepted text for "simple"; "all" replaces it
        // entirely.
        if (change == QLatin1String("one"))
            dialog->promptField()->setPlainText(QString(m_views->enhancedText).replace("plain", "simple"));
        else if (change == QLatin1String("all"))
            dialog->promptField()->setPlainText(QStringLiteral("Something else entirely"));
        dialog->save();
        QTRY_COMPARE(m_closed, 1);
        // Two events are recorded: the form's own save event first, then enhance_result_saved,
        // whose payload is at index 1.
        QCOMPARE(m_telemetry.names(), (QStringList{edit ? "prompt_edited" : "prompt_created", "enhance_result_saved"}));
        const QVariantMap expected{{"model_id", model ? "tiny-1b-q4" : "unknown"},
                                   {"surface", edit ? "edit_modal" : "save_modal"},
                                   {"edit_size", editSize}};
        QCOMPARE(m_telemetry.events[1].second, expected);
    }

    void prefilledSelectionIsReportedWithItsSurface()
    {
        // A prefill whose source is "selection" counts as an accepted enhancement. Saving reports
        // it with surface "selection" and edit_size "none", without the view ever opening.
        auto *dialog = openNew({QStringLiteral("Enhanced from elsewhere"), QStringLiteral("selection")});
        // Waits for the silent title request, so saving happens after it starts.
        QTRY_COMPARE(m_suggester->requests.size(), 1);
        dialog->save();
        QTRY_COMPARE(m_closed, 1);
        QCOMPARE(m_telemetry.events.last().second,
                 (QVariantMap{{"model_id", "tiny-1b-q4"}, {"surface", "selection"}, {"edit_size", "none"}}));

        // Without enhancedOn nothing is reported.
        m_telemetry.events.clear();
        m_closed = 0;
        // A prefill without a source reports only prompt_created.
        auto *plain = openNew({QStringLiteral("Just text"), std::nullopt});
        plain->save();
        QTRY_COMPARE(m_closed, 1);
        QCOMPARE(m_telemetry.names(), QStringList{"prompt_created"});
    }

    void saveToLibraryFromTheEnhancementView()
    {
        auto *dialog = openNew({});
        dialog->titleField()->setText(QStringLiteral("Keep me"));
        dialog->promptField()->setPlainText(QStringLiteral("original"));
        dialog->openEnhancement();
        // Saving from the view stores a separate prompt. Its title comes from the first line, it
        // has no folder, and the view closes.
        m_views->lastCallbacks.onSaveToLibrary(QStringLiteral("Enhanced first line\nbody"));
        QTRY_VERIFY(!dialog->isShowingEnhancement());
        QCOMPARE(Toast::current()->message, QStringLiteral("Saved to library!"));
        QCOMPARE(rows("SELECT title, folder_id IS NULL FROM prompts"), QStringList{"Enhanced first line|1"});
        // The dialog's own fields stay as they were, nothing is recorded and the dialog stays
        // open.
        QCOMPARE(m_telemetry.events.size(), 0);
        QCOMPARE(m_closed, 0);
        QCOMPARE(dialog->titleField()->text(), QStringLiteral("Keep me"));
        QCOMPARE(dialog->promptField()->toPlainText(), QStringLiteral("original"));
        QCOMPARE(m_viewChanges, (QList<bool>{true, false}));

        // A refused save keeps the view.
        dialog->openEnhancement();
        // Text of 50001 characters is refused with the content-limit message, and the view stays
        // open.
        m_views->lastCallbacks.onSaveToLibrary(QString(50001, QLatin1Char('x')));
        QTRY_COMPARE(Toast::current()->message, QStringLiteral("Content must be 50000 characters or less"));
        QVERIFY(dialog->isShowingEnhancement());
    }

    void copyPrompt()
    {
        auto *dialog = openNew({});
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // With an empty prompt, copying leaves the clipboard as "before" and shows no toast.
        QTest::mouseClick(dialog->findChild<ActionButton *>(QStringLiteral("copyPromptButton")), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QVERIFY(!Toast::current());
        dialog->promptField()->setPlainText(QStringLiteral("  spaced text \n"));
        QTest::mouseClick(dialog->findChild<ActionButton *>(QStringLiteral("copyPromptButton")), Qt::LeftButton);
        // Copying keeps the text exactly as typed, including the surrounding spaces and newline,
        // unlike saving, which trims them.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("  spaced text \n"));
        QCOMPARE(Toast::current()->type, ToastType::info);
        QCOMPARE(Toast::current()->message, QStringLiteral("Prompt copied to clipboard"));
    }

    void closeIconCloses()
    {
        auto *dialog = openNew({});
        // The close icon, found by object name, calls onClose once.
        QTest::mouseClick(dialog->findChild<ActionButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
        QCOMPARE(m_closed, 1);
    }

    void screenshots()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        // These folders exist so that typing "wor" shows a suggestion list in the new-prompt
        // screenshot.
        for (const char *name : {"Research", "Writing", "Work", "Workshops"})
            awaitTask(db.getOrCreateFolder(QString::fromUtf8(name)));
        // getOrCreateFolder on the existing "Work" returns that folder, whose id the stored prompt
        // uses.
        const Prompt prompt = storedPrompt(
            QStringLiteral("Code review checklist"),
            QStringLiteral("Review the following pull request for correctness, security and readability. "
                           "List concrete issues with file and line, then suggest fixes."),
            awaitTask(db.getOrCreateFolder(QStringLiteral("Work")))->id());
        // Captures each state once in the light look and once in the dark look.
        for (bool dark : {false, true}) {
            applyLook(dark);
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            auto *dialog = openNew({QStringLiteral("Summarise this article in five bullet points for a busy reader."),
                                    std::nullopt});
            // A prefill without a source still starts a title request, so this screenshot shows
            // generation in progress.
            QTRY_VERIFY(dialog->isGeneratingTitle());
            QLineEdit *field = dialog->folderSelector()->field();
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("wor"));
            QTest::qWait(60);
            saveScreenshot(m_window.get(), QStringLiteral("new-prompt-") + look);

            // Opening the edit dialog replaces the new dialog in the window.
            auto *edit = openEdit(prompt);
            QTRY_VERIFY(edit->folderLoaded());
            QTest::qWait(60);
            saveScreenshot(m_window.get(), QStringLiteral("edit-prompt-") + look);

            // Removing the views service brings up the fallback view; the service is restored
            // after the screenshot.
            m_services.enhancementViews = nullptr;
            auto *placeholder = openNew({});
            placeholder->promptField()->setPlainText(QStringLiteral("text"));
            placeholder->openEnhancement();
            QTest::qWait(60);
            saveScreenshot(m_window.get(), QStringLiteral("enhancement-unavailable-") + look);
            m_services.enhancementViews = m_views.get();
        }
        // Restores the light look for the slots that run afterwards.
        applyLook(false);
    }

private:
    // Maps the kind index used by the title-failure slots to the exception the fake suggester
    // delivers.
    std::exception_ptr failure(int kind)
    {
        switch (kind) {
        case 0: return std::make_exception_ptr(ModelNotAvailableException(ModelNotAvailableCause::missing, std::nullopt));
        case 1: return std::make_exception_ptr(InferenceTimeoutException(std::chrono::seconds(30)));
        case 2: return std::make_exception_ptr(CancellationException());
        case 3: return std::make_exception_ptr(EngineProcessException(QStringLiteral("helper died")));
        default: return std::make_exception_ptr(std::runtime_error("boom"));
        }
    }

    // Reads the store's file directly at m_store->path. Per the expected values, multi-column rows
    // come back joined with "|".
    QStringList rows(const char *sql) { return queryRows(m_store->path, QString::fromUtf8(sql)); }

    // Creates the prompt, then reads it back, so the returned value carries the id and fields the
    // store assigned.
    Prompt storedPrompt(const QString &title, const QString &content, std::optional<qint64> folderId)
    {
        AppDatabase &db = m_store->library->databaseProvider();
        const qint64 id = awaitTask(db.createPrompt(title, content, folderId));
        return *awaitTask(db.getPrompt(id));
    }

    // onClose only counts calls, and onEnhancementViewChanged appends each on/off state in order;
    // neither closes anything itself.
    PromptDialogCallbacks callbacks()
    {
        return {.onClose = [this] { ++m_closed; }, .onEnhancementViewChanged = [this](bool on) { m_viewChanges << on; }};
    }

    // setContent replaces any dialog already in the window. If activation fails, it only warns,
    // and the slot carries on.
    SavePromptModal *openNew(SavePromptModal::Prefill prefill)
    {
        auto *dialog = new SavePromptModal(std::move(prefill), callbacks(), m_services);
        m_window->setContent(dialog);
        if (!showAndActivate(m_window.get()))
            qWarning("window not active");
        return dialog;
    }

    // With show false, the window is left as it is, so the dialog has had no chance to process
    // events yet.
    EditPromptModal *openEdit(const Prompt &prompt, bool show = true)
    {
        auto *dialog = new EditPromptModal(prompt, callbacks(), m_services);
        m_window->setContent(dialog);
        if (show && !showAndActivate(m_window.get()))
            qWarning("window not active");
        return dialog;
    }

    // Installed as the toast clock in initTestCase.
    ManualToastClock m_clock;
    RecordingTelemetry m_telemetry;
    std::unique_ptr<TempLibrary> m_store;
    std::unique_ptr<FakeTitleSuggester> m_suggester;
    std::unique_ptr<FakeEnhancementViews> m_views;
    // Empty means no installed model; the services lambda returns this value.
    std::optional<InstalledModel> m_model;
    PromptDialogServices m_services;
    std::unique_ptr<HostWindow> m_window;
    // Counts onClose calls; slots expect 1 after a successful save or close and 0 after a refusal.
    int m_closed = 0;
    // Records each enhancement-view state change in order: true on open, false on close.
    QList<bool> m_viewChanges;
};

// QTEST_MAIN supplies main and runs the slots; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestPromptDialogs)
#include "test_prompt_dialogs.moc"
