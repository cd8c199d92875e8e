/*
 * GUI tests of the import and export dialogs, each shown alone in a HostWindow over a real
 * temporary prompt store, with file choices answered by HeldFileDialogs and toasts timed by a
 * hand-moved clock. init builds a fresh store, service and window for every test; cleanup
 * dismisses the toast and then destroys the window before the service and the store. Dialog
 * callbacks append to m_calls, which tests compare to see what was reported and in what order.
 * Tests that need real clicks or keys drive the X server through xdotool and skip when it is not
 * installed.
 */
#include "core/async.h"
#include "dialog_test_support.h"
#include "dialogs/export_view.h"
#include "dialogs/import_view.h"
#include "dialogs/toast.h"
#include "library/qt_file_dialogs.h"
#include "library/store_test_support.h"

#include <QFileDialog>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Answers the file dialogs with the path the test chose, once the test releases the answer:
// until then the service waits as it would on a person choosing a file.
class HeldFileDialogs : public FileDialogs {
public:
    // The path returned for every request; the tests use an empty answer as a cancelled choice.
    QString answer;
    // While true, reply keeps polling instead of returning, which leaves the dialog busy in the
    // middle of its file choice.
    bool held = false;
    // Counts requests, so a test can wait until the dialog asked and then check a second start did
    // not ask again.
    int asked = 0;

    QCoro::Task<QString> chooseSaveFile(QString, QString, QString) override { co_return co_await reply(); }
    QCoro::Task<QString> chooseOpenFile(QString, QString) override { co_return co_await reply(); }

private:
    QCoro::Task<QString> reply()
    {
        ++asked;
        // Polls every 10 ms, so the test releases the answer just by clearing held; QTRY macros
        // spin the event loop, which lets this loop run.
        while (held)
            co_await delay(10);
        // Reads answer only on release, so the path the test set last is the one returned.
        co_return QString(answer);
    }
};

// A failing QVERIFY here only returns from this helper; the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// queryRows gives one row per prompt such as A|a|- : title, content, and folder name or - when
// unfiled; ordering by id keeps insertion order.
const char *kLibrarySql =
    "SELECT p.title, p.content, COALESCE(f.name, '-') FROM prompts p "
    "LEFT JOIN folders f ON f.id = p.folder_id ORDER BY p.id";

} // namespace

// Lets ImportMode serve as a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(corvane::ImportMode)

class TestLibraryFileViews : public QObject {
    Q_OBJECT
private:
    // Installed as the toast clock for the whole run, so toast timers move only when a test calls
    // advance.
    ManualToastClock m_clock;
    std::unique_ptr<TempLibrary> m_store;
    // A member reused by every test; init resets it by assigning a fresh value.
    HeldFileDialogs m_dialogs;
    std::unique_ptr<ImportExportService> m_service;
    // Reset first in cleanup, so the dialog it holds is deleted before the service and store it
    // uses.
    std::unique_ptr<HostWindow> m_window;
    QStringList m_calls;

    AppDatabase &db() { return m_store->library->databaseProvider(); }
    QStringList library() { return queryRows(m_store->path, QString::fromLatin1(kLibrarySql)); }

    ImportModal *openImport()
    {
        // Close records the word close; the result callback records the result's message, the same
        // text the toast is expected to show.
        auto *modal = new ImportModal(*m_service,
                                      {[this] { m_calls.append(QStringLiteral("close")); },
                                       [this](const ImportResult &r) { m_calls.append(r.message()); }});
        m_window->setContent(modal);
        // Only warns: a window that did not activate makes the later focus checks fail by
        // themselves.
        if (!showAndActivate(m_window.get()))
            qWarning("window did not become active");
        return modal;
    }
    ExportModal *openExport()
    {
        auto *modal = new ExportModal(*m_service, [this] { m_calls.append(QStringLiteral("close")); });
        m_window->setContent(modal);
        if (!showAndActivate(m_window.get()))
            qWarning("window did not become active");
        return modal;
    }
    // A real click through the X server on a widget's centre.
    static void clickWithXdotool(QWidget *widget)
    {
        // mapToGlobal gives the screen coordinates the X pointer needs; a non-zero exit from
        // xdotool fails the test.
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QString::number(centre.x()),
                                    QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")}),
                 0);
    }

private slots:
    void initTestCase()
    {
        // Test mode points the standard locations away from the user's real folders.
        QStandardPaths::setTestModeEnabled(true);
        applyLook(false);
        Toast::setClock(&m_clock);
    }
    void cleanupTestCase() { Toast::setClock(nullptr); }
    void init()
    {
        m_store = std::make_unique<TempLibrary>();
        m_dialogs = HeldFileDialogs();
        m_service = std::make_unique<ImportExportService>(db(), m_dialogs);
        m_window = std::make_unique<HostWindow>();
        m_calls.clear();
    }
    void cleanup()
    {
        // Toast state is global, so dismissing here keeps one test's toast from being seen by the
        // next.
        Toast::dismiss();
        m_window.reset();
        m_service.reset();
        m_store.reset();
    }

    // Each mode from the dialog, chosen with real clicks: busy while the file is being chosen,
    // then the toast with the result, the lists told, the dialog closed, the library as the
    // mode says.
    void importWithEachMode_data()
    {
        QTest::addColumn<ImportMode>("mode");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QStringList>("after");
        // The store starts with prompt A unfiled, and the file holds A in folder Moved and B in
        // folder New. Skip keeps the old A, replace moves it into Moved, and import as new adds a
        // second A; both folders are created in every mode.
        QTest::newRow("skip duplicates") << ImportMode::skipDuplicates << "1 prompt imported, 1 skipped, 2 folders imported"
                                         << QStringList{"A|a|-", "B|b|New"};
        QTest::newRow("replace existing") << ImportMode::replaceExisting
                                          << "1 prompt imported, 1 replaced, 2 folders imported"
                                          << QStringList{"A|a|Moved", "B|b|New"};
        QTest::newRow("import as new") << ImportMode::importAsNew << "2 prompts imported, 2 folders imported"
                                       << QStringList{"A|a|-", "A|a|Moved", "B|b|New"};
    }
    void importWithEachMode()
    {
        QFETCH(ImportMode, mode);
        QFETCH(QString, toast);
        QFETCH(QStringList, after);
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        awaitTask(db().createPrompt(QStringLiteral("A"), QStringLiteral("a")));
        const QString path = m_store->dir.filePath(QStringLiteral("in.md"));
        writeFile(path, "# A\nFolder: Moved\n\na\n\n---\n\n# B\nFolder: New\n\nb\n");

        ImportModal *modal = openImport();
        // Focus proves the window is active before real clicks are sent to it.
        QTRY_VERIFY(modal->hasFocus());
        QCOMPARE(modal->mode(), ImportMode::skipDuplicates);
        // Each mode option is found by importMode_ followed by the mode's label.
        const QString optionName = QStringLiteral("importMode_") + importModeLabel(mode);
        clickWithXdotool(modal->findChild<QWidget *>(optionName));
        QTRY_COMPARE(modal->mode(), mode);

        // Holding the choice keeps the import waiting, so the busy button can be checked before
        // anything is imported.
        m_dialogs.held = true;
        m_dialogs.answer = path;
        auto *button = modal->findChild<BusyButton *>(QStringLiteral("importButton"));
        clickWithXdotool(button);
        QTRY_COMPARE(m_dialogs.asked, 1);
        QVERIFY(modal->isBusy());
        QCOMPARE(button->text(), QStringLiteral("Importing..."));
        QVERIFY(!button->isEnabled());
        // A second start while busy must not ask for a file again, as the next check shows.
        modal->startImport();
        QCOMPARE(m_dialogs.asked, 1);
        if (mode == ImportMode::replaceExisting)
            saveScreenshot(m_window.get(), QStringLiteral("import-busy"));

        // Release the answer; the result message must be recorded before close.
        m_dialogs.held = false;
        QTRY_COMPARE(m_calls, (QStringList{toast, QStringLiteral("close")}));
        QVERIFY(Toast::current());
        QCOMPARE(Toast::current()->type, ToastType::success);
        QCOMPARE(Toast::current()->message, toast);
        QCOMPARE(library(), after);
    }

    // A failing import keeps the dialog open with an error toast; a cancelled one shows
    // nothing; neither closes it.
    void importFailures()
    {
        // A path that does not exist gives the generic failure toast and no callback.
        ImportModal *modal = openImport();
        m_dialogs.answer = m_store->dir.filePath(QStringLiteral("missing.md"));
        modal->startImport();
        QTRY_VERIFY(!modal->isBusy());
        QVERIFY(Toast::current());
        QCOMPARE(Toast::current()->type, ToastType::error);
        QCOMPARE(Toast::current()->message, QStringLiteral("Failed to import prompts"));

        // An empty file is reported as having no prompts rather than as a failure.
        writeFile(m_store->dir.filePath(QStringLiteral("empty.md")), "");
        m_dialogs.answer = m_store->dir.filePath(QStringLiteral("empty.md"));
        modal->startImport();
        QTRY_COMPARE(Toast::current()->message, QStringLiteral("No prompts found in the file"));

        Toast::dismiss();
        // An empty answer acts as Cancel: busy ends with no toast and no callbacks.
        m_dialogs.answer.clear();
        modal->startImport();
        QTRY_VERIFY(!modal->isBusy());
        QVERIFY(!Toast::current());
        QCOMPARE(m_calls, QStringList());
        saveScreenshot(m_window.get(), QStringLiteral("import-dialog"));
    }

    void exportFlow()
    {
        awaitTask(db().createPrompt(QStringLiteral("A"), QStringLiteral("a")));
        ExportModal *modal = openExport();
        QTRY_VERIFY(modal->hasFocus());
        saveScreenshot(m_window.get(), QStringLiteral("export-dialog"));

        // Cancelling the export shows nothing.
        m_dialogs.answer.clear();
        modal->startExport();
        QTRY_VERIFY(!modal->isBusy());
        QVERIFY(!Toast::current());

        // The write fails because the folder does not exist; close is not called, so the dialog
        // stays.
        m_dialogs.answer = m_store->dir.filePath(QStringLiteral("no-such-folder/out.md"));
        modal->startExport();
        QTRY_VERIFY(Toast::current());
        QCOMPARE(Toast::current()->type, ToastType::error);
        QCOMPARE(Toast::current()->message, QStringLiteral("Failed to export prompts"));
        QCOMPARE(m_calls, QStringList());

        const QString path = m_store->dir.filePath(QStringLiteral("out.md"));
        m_dialogs.answer = path;
        m_dialogs.held = true;
        modal->startExport();
        QTRY_VERIFY(modal->isBusy());
        QCOMPARE(modal->findChild<BusyButton *>(QStringLiteral("exportButton"))->text(), QStringLiteral("Exporting..."));
        m_dialogs.held = false;
        // Success closes the dialog, leaves a success toast and writes the one unfiled prompt with
        // no Folder line.
        QTRY_COMPARE(m_calls, QStringList{QStringLiteral("close")});
        QCOMPARE(Toast::current()->message, QStringLiteral("Exported successfully"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("# A\n\na\n"));
    }

    // Escape from a real keyboard closes either dialog, and so do both header icons.
    void closing()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        ImportModal *import = openImport();
        QTRY_VERIFY(import->hasFocus());
        // --window sends Escape to the host window, where the focused dialog gets it.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("key"), QStringLiteral("--window"),
                                    QString::number(m_window->winId()), QStringLiteral("Escape")}),
                 0);
        QTRY_COMPARE(m_calls, QStringList{QStringLiteral("close")});

        // Each header icon gets a fresh export dialog and must close it by itself.
        for (const QString &icon : {QStringLiteral("backButton"), QStringLiteral("closeButton")}) {
            m_calls.clear();
            ExportModal *modal = openExport();
            QTRY_VERIFY(modal->hasFocus());
            clickWithXdotool(modal->findChild<QWidget *>(icon));
            QTRY_COMPARE(m_calls, QStringList{QStringLiteral("close")});
        }
    }

    // The program's own dialogs over the palette window: the proposed name and the extension,
    // the chosen path, and an empty answer for Cancel.
    void realFileDialogs()
    {
        ExportModal *modal = openExport();
        QTRY_VERIFY(modal->hasFocus());
        QtFileDialogs dialogs(m_window.get());
        // Finds the visible file dialog parented to the host window; the chooser task is still
        // waiting while it is on screen, so the test can work it.
        auto dialogOnScreen = [this] {
            for (QFileDialog *dialog : m_window->findChildren<QFileDialog *>()) {
                if (dialog->isVisible())
                    return dialog;
            }
            return static_cast<QFileDialog *>(nullptr);
        };

        // watch keeps the task's result for WAIT_DONE to wait on.
        auto saved = watch(dialogs.chooseSaveFile(QStringLiteral("Export Prompts"),
                                                  QStringLiteral("corvane-export-2026-03-01.md"), QStringLiteral("md")));
        QTRY_VERIFY(dialogOnScreen());
        QFileDialog *save = dialogOnScreen();
        QCOMPARE(save->windowTitle(), QStringLiteral("Export Prompts"));
        QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(save->defaultSuffix(), QStringLiteral("md"));
        // The proposed file name shows as the first selected file.
        QCOMPARE(QFileInfo(save->selectedFiles().value(0)).fileName(), QStringLiteral("corvane-export-2026-03-01.md"));
        const QString target = m_store->dir.filePath(QStringLiteral("chosen.md"));
        save->selectFile(target);
        // Invoked as a method so it takes the selection as a confirmed choice.
        QMetaObject::invokeMethod(save, "accept");
        WAIT_DONE(saved, 5000);
        QCOMPARE(saved->value, std::optional<QString>(target));

        auto opened = watch(dialogs.chooseOpenFile(QStringLiteral("Import Prompts"), QStringLiteral("md")));
        QTRY_VERIFY(dialogOnScreen());
        QCOMPARE(dialogOnScreen()->windowTitle(), QStringLiteral("Import Prompts"));
        QCOMPARE(dialogOnScreen()->fileMode(), QFileDialog::ExistingFile);
        // Reject stands for Cancel and must give an empty string, not a missing value.
        dialogOnScreen()->reject();
        WAIT_DONE(opened, 5000);
        QCOMPARE(opened->value, std::optional<QString>(QString()));
    }

    // A result that arrives after the dialog has gone is dropped: no toast, no callback.
    void resultAfterClosingIsDropped()
    {
        awaitTask(db().createPrompt(QStringLiteral("A"), QStringLiteral("a")));
        ImportModal *modal = openImport();
        const QString path = m_store->dir.filePath(QStringLiteral("in.md"));
        writeFile(path, "# B\n\nb\n");
        m_dialogs.answer = path;
        m_dialogs.held = true;
        modal->startImport();
        QTRY_COMPARE(m_dialogs.asked, 1);
        // The choice is still held when the dialog goes; the import runs anyway and adds B, so the
        // library reaches two rows.
        m_window->setContent(nullptr); // deletes the dialog
        m_dialogs.held = false;
        QTRY_COMPARE(library().size(), 2);
        // Extra wait gives a late toast or callback time to appear before checking that none did.
        QTest::qWait(50);
        QVERIFY(!Toast::current());
        QCOMPARE(m_calls, QStringList());
    }
};

QTEST_MAIN(TestLibraryFileViews)
#include "test_library_file_views.moc"
