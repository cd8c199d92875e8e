/*
 * GUI tests of the prompt preview and delete-confirmation dialogs, each built over a fresh
 * temporary store with services that report to a recording telemetry sink, and shown alone in a
 * HostWindow. openPreview and openDelete replace the window's content and turn every action
 * callback into a word appended to m_calls, so a test reads which action fired and in what order.
 * Store calls are awaited with awaitTask, and telemetry, the global toast and the database rows
 * are checked after each flow; some tests send real keys through the X server or save screenshots
 * in both looks.
 */
#include "dialog_test_support.h"
#include "test_paths.h"
#include "dialogs/controls/action_button.h"
#include "dialogs/delete_confirmation_modal.h"
#include "dialogs/preview_prompt_modal.h"
#include "dialogs/toast.h"
#include "library/store_test_support.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

class TestPreviewDelete : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Tests start in the light look; those that switch looks switch back before they end.
        applyLook(false);
        // Toasts run on the hand-moved clock, so their timing depends only on advance.
        Toast::setClock(&m_clock);
    }
    void cleanupTestCase() { Toast::setClock(nullptr); }

    void init()
    {
        m_store = std::make_unique<TempLibrary>();
        m_services = PromptDialogServices::fromLibrary(*m_store->library, m_telemetry);
        // Cleared after the services are built, so only events from the test itself are counted.
        m_telemetry.events.clear();
        m_calls.clear();
        m_window = std::make_unique<HostWindow>();
    }

    void cleanup()
    {
        Toast::dismiss();
        // The window and its dialog go before the store they read from.
        m_window.reset();
        m_store.reset();
    }

    void previewKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        // Each row pairs a key and modifiers with the action word expected; an empty word means
        // the key must trigger nothing. Ctrl and Meta both count for edit and delete.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << "close";
        QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier) << "close";
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << "use";
        // Keypad Enter arrives as Key_Enter with KeypadModifier and must act like Return.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "use";
        QTest::newRow("Ctrl+E") << int(Qt::Key_E) << int(Qt::ControlModifier) << "edit";
        QTest::newRow("Meta+E") << int(Qt::Key_E) << int(Qt::MetaModifier) << "edit";
        QTest::newRow("E alone") << int(Qt::Key_E) << int(Qt::NoModifier) << "";
        QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << "delete";
        QTest::newRow("Meta+Backspace") << int(Qt::Key_Backspace) << int(Qt::MetaModifier) << "delete";
        QTest::newRow("Backspace alone") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << "";
        QTest::newRow("Right") << int(Qt::Key_Right) << int(Qt::NoModifier) << "";
    }

    void previewKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        auto *preview = openPreview(makePrompt(std::nullopt));
        QTRY_VERIFY(preview->hasFocus());
        // Sent to whatever holds focus, which right after opening is the preview itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_calls, expected.isEmpty() ? QStringList() : QStringList{expected});

        // The same keys work once the user has clicked into the content to select text.
        m_calls.clear();
        auto *content = preview->findChild<QPlainTextEdit *>(QStringLiteral("previewContent"));
        // Clicking the text area moves focus into it; the same keys must still reach the preview's
        // handling from there.
        QTest::mouseClick(content->viewport(), Qt::LeftButton);
        QTRY_VERIFY(content->hasFocus());
        QTest::keyClick(content, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_calls, expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    void previewButtonsAreActionButtons()
    {
        auto *preview = openPreview(makePrompt(std::nullopt));
        auto *edit = preview->findChild<ActionButton *>(QStringLiteral("editButton"));
        auto *copy = preview->findChild<ActionButton *>(QStringLiteral("copyButton"));
        auto *remove = preview->findChild<ActionButton *>(QStringLiteral("deleteButton"));
        // Copy reports as use.
        QTest::mouseClick(copy, Qt::LeftButton);
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(m_calls, (QStringList{"use", "delete"}));
        m_calls.clear();

        // Focused, Enter runs the button (not the preview's Enter), Space too; Ctrl+Enter is left
        // to the dialog and Left still closes.
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        // Return and Space each activate the focused button once, giving two edits.
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Space);
        QCOMPARE(m_calls, (QStringList{"edit", "edit"}));
        m_calls.clear();
        // With Ctrl or Meta, Return is not taken by the button, and here nothing fires.
        QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Return, Qt::MetaModifier);
        QCOMPARE(m_calls, QStringList());
        QTest::keyClick(edit, Qt::Key_Left);
        QCOMPARE(m_calls, QStringList{"close"});
    }

    void previewShowsTheFolderChipOnlyForAFiledPrompt()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        const auto folder = awaitTask(db.getOrCreateFolder(QStringLiteral("Work")));
        const qint64 filed = awaitTask(db.createPrompt(QStringLiteral("Filed"), QStringLiteral("text"), folder->id()));
        const qint64 unfiled = awaitTask(db.createPrompt(QStringLiteral("Unfiled"), QStringLiteral("text")));

        auto *preview = openPreview(*awaitTask(db.getPrompt(filed)));
        // The folder name arrives after opening, hence QTRY.
        QTRY_COMPARE(preview->shownFolderName(), QStringLiteral("Work"));
        QTRY_VERIFY(preview->findChild<QWidget *>(QStringLiteral("folderChip"))->isVisible());

        preview = openPreview(*awaitTask(db.getPrompt(unfiled)));
        // Nothing to poll for here: a fixed wait lets any load finish before checking the name
        // stays empty.
        QTest::qWait(200);
        QCOMPARE(preview->shownFolderName(), QString());
        // An unfiled prompt has no chip widget at all, not merely a hidden one.
        QVERIFY(!preview->findChild<QWidget *>(QStringLiteral("folderChip")));

        // A prompt whose folder was deleted shows none either.
        preview = openPreview(*awaitTask(db.getPrompt(filed)));
        QTRY_COMPARE(preview->shownFolderName(), QStringLiteral("Work"));
        // Deleting the folder while the preview is open must clear the shown name.
        awaitTask(db.deleteFolder(folder->id()));
        QTRY_COMPARE(preview->shownFolderName(), QString());
    }

    void deleteRemovesThePromptAndReports()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        const qint64 id = awaitTask(db.createPrompt(QStringLiteral("Old"), QStringLiteral("gone soon")));
        auto *dialog = openDelete(*awaitTask(db.getPrompt(id)));
        QTRY_VERIFY(dialog->hasFocus());
        // Enter confirms; the delete finishes later, hence QTRY.
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_COMPARE(m_calls, QStringList{"deleted"});
        QCOMPARE(m_telemetry.names(), QStringList{"prompt_deleted"});
        // prompt_deleted carries no properties.
        QCOMPARE(m_telemetry.events.first().second, QVariantMap());
        QCOMPARE(Toast::current()->type, ToastType::success);
        QCOMPARE(Toast::current()->message, QStringLiteral("Deleted"));
        QCOMPARE(queryRows(m_store->path, QStringLiteral("SELECT COUNT(*) FROM prompts")), QStringList{"0"});

        // Enter again before anything closed it: the flow runs again and still succeeds.
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_COMPARE(m_calls, (QStringList{"deleted", "deleted"}));
    }

    void deleteKeysAndButtons()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        const qint64 id = awaitTask(db.createPrompt(QStringLiteral("Keep"), QStringLiteral("kept")));
        const Prompt prompt = *awaitTask(db.getPrompt(id));
        auto *dialog = openDelete(prompt);
        QTRY_VERIFY(dialog->hasFocus());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(m_calls, QStringList{"close"});
        m_calls.clear();
        dialog = openDelete(prompt);
        QTest::mouseClick(dialog->findChild<ActionButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        QCOMPARE(m_calls, QStringList{"close"});
        m_calls.clear();
        dialog = openDelete(prompt);
        // An unrelated key does nothing and the row remains.
        QTest::keyClick(dialog, Qt::Key_X);
        QTest::qWait(100);
        QCOMPARE(m_calls, QStringList());
        QCOMPARE(queryRows(m_store->path, QStringLiteral("SELECT COUNT(*) FROM prompts")), QStringList{"1"});
        QTest::mouseClick(dialog->findChild<ActionButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
        QTRY_COMPARE(m_calls, QStringList{"deleted"});
    }

    void failedDeleteKeepsTheDialogAndThePrompt()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        const qint64 id = awaitTask(db.createPrompt(QStringLiteral("Stay"), QStringLiteral("still here")));
        const Prompt prompt = *awaitTask(db.getPrompt(id));
        auto *dialog = openDelete(prompt);
        // Closing the database makes the delete fail; queryRows reads the file by path, so it can
        // still confirm the row is there.
        db.close();
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_VERIFY(Toast::current());
        QCOMPARE(Toast::current()->type, ToastType::error);
        QCOMPARE(Toast::current()->message, QStringLiteral("Failed to delete prompt"));
        QCOMPARE(m_calls, QStringList());
        QCOMPARE(m_telemetry.events.size(), 0);
        QVERIFY(dialog->isVisible());
        QCOMPARE(queryRows(m_store->path, QStringLiteral("SELECT title FROM prompts")), QStringList{"Stay"});
    }

    void aDeleteFinishingAfterCloseIsDropped()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        const qint64 id = awaitTask(db.createPrompt(QStringLiteral("Bye"), QStringLiteral("text")));
        auto *dialog = openDelete(*awaitTask(db.getPrompt(id)));
        // Start the delete, then close the dialog before the store answers: the row goes, but no
        // callback, toast or event may follow.
        dialog->confirmDelete();
        m_window->setContent(nullptr); // the palette closes it before the store answers
        QTRY_COMPARE(queryRows(m_store->path, QStringLiteral("SELECT COUNT(*) FROM prompts")), QStringList{"0"});
        QTest::qWait(100);
        QCOMPARE(m_calls, QStringList());
        QVERIFY(!Toast::current());
        QCOMPARE(m_telemetry.events.size(), 0);
    }

    void aLongTitleStaysOnOneLineWithAnEllipsis()
    {
        // Twelve repeats give a title far wider than the window.
        const QString title = QStringLiteral("A very long prompt title ").repeated(12).trimmed();
        auto *dialog = openDelete(makePrompt(std::nullopt, title));
        auto *label = dialog->findChild<QWidget *>(QStringLiteral("deleteTitle"));
        const QString shown = dialog->shownTitle();
        QVERIFY(shown.startsWith(QStringLiteral("\"A very long")));
        // The title is quoted and cut with an ellipsis placed inside the closing quote.
        QVERIFY(shown.endsWith(QStringLiteral("…\"")));
        QVERIFY(label->width() <= m_window->width());
        // A height under two line heights shows the title stayed on one line.
        QVERIFY(label->height() < 2 * label->fontMetrics().height());

        auto *shortOne = openDelete(makePrompt(std::nullopt, QStringLiteral("Short")));
        QCOMPARE(shortOne->shownTitle(), QStringLiteral("\"Short\""));
    }

    // Real key presses through the X server reach the preview as they would from a person.
    void realKeyboardInputWithXdotool()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        auto *preview = openPreview(makePrompt(std::nullopt));
        QTRY_VERIFY(preview->hasFocus());
        const QString window = QString::number(m_window->winId());
        // --window sends keys to the host window; a non-zero exit from xdotool fails the test.
        auto press = [&](const QString &keys) {
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                       {QStringLiteral("key"), QStringLiteral("--window"), window, keys}),
                     0);
        };
        // What the X server shows, as a person would see it.
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           (corvane::test::binDir() + QStringLiteral("/../dialog-screenshots/preview-x11-root.png"))});
        // A bare e must do nothing; the fixed wait covers the key's trip through the X server.
        press(QStringLiteral("e"));
        QTest::qWait(150);
        QCOMPARE(m_calls, QStringList());
        press(QStringLiteral("ctrl+e"));
        QTRY_COMPARE(m_calls, QStringList{"edit"});
        press(QStringLiteral("ctrl+BackSpace"));
        QTRY_COMPARE(m_calls, (QStringList{"edit", "delete"}));
        press(QStringLiteral("Escape"));
        QTRY_COMPARE(m_calls, (QStringList{"edit", "delete", "close"}));
    }

    void followsALookChangeWhileOpen()
    {
        applyLook(false);
        auto *preview = openPreview(makePrompt(std::nullopt));
        auto textColourOf = [&](const char *name) {
            auto *label = preview->findChild<QLabel *>(QString::fromUtf8(name));
            return label->palette().color(QPalette::WindowText);
        };
        // The light title colour is (26, 26, 26); after the switch it must become white.
        QCOMPARE(textColourOf("previewTitle"), QColor(26, 26, 26));
        applyLook(true);
        QTRY_COMPARE(textColourOf("previewTitle"), QColor(Qt::white));
        // Painted controls read the look when they paint.
        auto *copy = preview->findChild<ActionButton *>(QStringLiteral("copyButton"));
        // ActionButton reads the look while painting, so a fresh grab shows the dark look; the
        // pixel 6 px in at mid-height is expected white.
        const QImage image = copy->grab().toImage();
        QCOMPARE(QColor(image.pixel(6, copy->height() / 2)).rgb(), QColor(Qt::white).rgb());
        // Back to light so later tests start from it.
        applyLook(false);
    }

    void screenshots()
    {
        AppDatabase &db = m_store->library->databaseProvider();
        const auto folder = awaitTask(db.getOrCreateFolder(QStringLiteral("Writing")));
        const qint64 id = awaitTask(db.createPrompt(
            QStringLiteral("Summarise a meeting transcript"),
            QStringLiteral("Summarise the following meeting transcript into decisions, owners and deadlines.\n\n"
                           "Keep it under 200 words and use bullet points. Flag anything that is still open."),
            folder->id()));
        const Prompt prompt = *awaitTask(db.getPrompt(id));
        // Each look gets three pictures: a filed preview, a long-title preview and the delete
        // dialog under a toast.
        for (bool dark : {false, true}) {
            applyLook(dark);
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            auto *preview = openPreview(prompt);
            QTRY_COMPARE(preview->shownFolderName(), QStringLiteral("Writing"));
            QTest::qWait(50);
            saveScreenshot(m_window.get(), QStringLiteral("preview-") + look);
            openPreview(makePrompt(std::nullopt, QStringLiteral("A rather long prompt title that needs more than one line ").repeated(2)));
            QTest::qWait(50);
            saveScreenshot(m_window.get(), QStringLiteral("preview-long-title-") + look);
            openDelete(prompt);
            Toast::show(m_window.get(), QStringLiteral("Deleted"));
            // Moving the clock 300 ms runs any toast action scheduled within that time before the
            // picture is taken.
            m_clock.advance(300);
            QTest::qWait(50);
            saveScreenshot(m_window.get(), QStringLiteral("delete-") + look);
            Toast::dismiss();
        }
        applyLook(false);
    }

private:
    // Builds a prompt in memory without saving it, for tests that only need its fields.
    Prompt makePrompt(std::optional<qint64> folderId, const QString &title = QStringLiteral("Greeting"))
    {
        const QDateTime now = QDateTime::currentDateTime();
        return Prompt(42, title, QStringLiteral("Say hello\nto everyone"), now, now, now, 0, folderId);
    }

    PreviewPromptModal *openPreview(const Prompt &prompt)
    {
        PreviewPromptModal::Actions actions{
            .onClose = [this] { m_calls << "close"; },
            .onUse = [this] { m_calls << "use"; },
            .onEdit = [this] { m_calls << "edit"; },
            .onDelete = [this] { m_calls << "delete"; },
        };
        // Replaces the window's content, so only the newest dialog stays alive.
        auto *preview = new PreviewPromptModal(prompt, actions, m_services);
        m_window->setContent(preview);
        if (!showAndActivate(m_window.get()))
            qWarning("window not active");
        return preview;
    }

    DeleteConfirmationModal *openDelete(const Prompt &prompt)
    {
        DeleteConfirmationModal::Actions actions{
            .onClose = [this] { m_calls << "close"; },
            .onDeleted = [this] { m_calls << "deleted"; },
        };
        auto *dialog = new DeleteConfirmationModal(prompt, actions, m_services);
        m_window->setContent(dialog);
        if (!showAndActivate(m_window.get()))
            qWarning("window not active");
        return dialog;
    }

    // Members are destroyed in reverse order: the window goes before the services and store, and
    // the telemetry sink and clock go last, since the dialogs use them.
    ManualToastClock m_clock;
    RecordingTelemetry m_telemetry;
    std::unique_ptr<TempLibrary> m_store;
    PromptDialogServices m_services;
    std::unique_ptr<HostWindow> m_window;
    QStringList m_calls;
};

QTEST_MAIN(TestPreviewDelete)
#include "test_preview_delete.moc"
