// The palette screen in a real window on the test X server: what a person sees and what their
// keys and clicks do.

#include "core/telemetry.h"
#include "dialogs/delete_confirmation_modal.h"
#include "dialogs/edit_prompt_modal.h"
#include "dialogs/export_view.h"
#include "dialogs/import_view.h"
#include "dialogs/preview_prompt_modal.h"
#include "dialogs/save_prompt_modal.h"
#include "dialogs/toast.h"
#include "library/file_dialogs.h"
#include "library/import_export_service.h"
#include "library/library_providers.h"
#include "palette/command_palette_screen.h"
#include "palette/command_palette_state.h"
#include "palette/palette_list.h"
#include "palette/palette_widgets.h"
#include "palette/search_providers.h"
#include "settings/app_theme.h"
#include "library/store_test_support.h"
#include "support/tasks.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace corvane;
using namespace corvane::testing;

namespace {
class NullSink : public TelemetrySink {
public:
    void track(const QString &, const QVariantMap &) override {}
};

// Saves what the window shows when CORVANE_SCREENSHOT_DIR is set, for a person to look at.
void screenshot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
} // namespace

class TestPaletteScreen : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LibraryProviders> m_library;
    std::unique_ptr<SearchProviders> m_search;
    std::unique_ptr<CommandPaletteScreenState> m_state;
    std::unique_ptr<QWidget> m_window;
    CommandPaletteScreen *m_screen = nullptr;
    NullSink m_sink;
    QStringList m_inserted;
    int m_hides = 0;

    AppDatabase &db() { return m_library->databaseProvider(); }

    void open()
    {
        m_window = std::make_unique<QWidget>();
        m_window->setWindowFlags(Qt::FramelessWindowHint);
        m_window->resize(680, 420);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        PaletteViews views;
        views.newPromptShortcutLabel = [] { return QStringLiteral("Ctrl+Shift+N"); };
        m_screen = new CommandPaletteScreen(*m_state, views, m_window.get());
        layout->addWidget(m_screen);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        QTRY_VERIFY(m_screen->searchField()->hasFocus());
    }

    void waitForPrompts(int n)
    {
        QTRY_VERIFY(m_library->promptsProvider().hasValue() && m_library->promptsProvider().value().size() == n);
        QTRY_VERIFY(m_search->filteredPromptsProvider().hasValue());
    }

    QWidget *focused() { return QApplication::focusWidget(); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        applyToApplication(AppTheme::lightFor(AppThemeOption::light));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_library = std::make_unique<LibraryProviders>(m_dir->filePath("corvane.db"));
        m_search = std::make_unique<SearchProviders>(*m_library, m_sink);
        m_inserted.clear();
        m_hides = 0;
        PaletteHost host;
        host.insertText = [this](QString text) -> QCoro::Task<bool> {
            m_inserted.append(text);
            co_return true;
        };
        host.hideWindow = [this]() -> QCoro::Task<void> {
            ++m_hides;
            co_return;
        };
        m_state = std::make_unique<CommandPaletteScreenState>(*m_library, *m_search, m_sink, host);
    }

    void cleanup()
    {
        Toast::dismiss();
        m_window.reset();
        m_state.reset();
        m_search.reset();
        m_library.reset();
        m_dir.reset();
    }

    void typingFiltersAndEnterInsertsTheHighlightedPrompt()
    {
        const qint64 work = awaitTask(db().getOrCreateFolder("Work"))->id();
        awaitTask(db().createPrompt("Weekly report", "Summarise this week's progress", work));
        awaitTask(db().createPrompt("Code review", "Review this diff for bugs"));
        awaitTask(db().createPrompt("Translate", "Translate into French"));
        waitForPrompts(3);
        open();
        m_state->setSelectedText(std::nullopt); // what showing the window does
        screenshot(m_window.get(), "palette-main");

        PaletteListView *list = m_screen->listView();
        QCOMPARE(list->model()->rowCount(), 4); // "All Folders" and three prompts
        QCOMPARE(m_state->selectedIndex(), 1);

        QTest::keyClicks(focused(), "review");
        QCOMPARE(m_screen->searchField()->text(), QString("review"));
        QTRY_COMPARE(list->model()->rowCount(), 1);
        QCOMPARE(list->model()->index(0, 0).data().toString(), QString("Code review"));
        screenshot(m_window.get(), "palette-search");

        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_COMPARE(m_inserted, QStringList{"Review this diff for bugs"});
        QTRY_COMPARE(m_hides, 1);

        // The next show offers the last query selected: typing starts a new search instead of
        // running on from the old one, and Enter alone would pick from the old one again.
        m_state->setSelectedText(std::nullopt);
        QTRY_COMPARE(m_screen->searchField()->selectedText(), QString("review"));
        QTest::keyClicks(focused(), "transl");
        QCOMPARE(m_screen->searchField()->text(), QString("transl"));
        QTRY_COMPARE(list->model()->rowCount(), 1);
        QCOMPARE(list->model()->index(0, 0).data().toString(), QString("Translate"));
    }

    void arrowsMoveTheHighlightAndScrollItIntoView()
    {
        for (int i = 0; i < 30; ++i)
            awaitTask(db().createPrompt(QString("Prompt %1").arg(i), QString("Content %1").arg(i)));
        waitForPrompts(30);
        open();
        PaletteListView *list = m_screen->listView();
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(focused(), Qt::Key_Down);
        QCOMPARE(m_state->selectedIndex(), 12);
        // Rows count as 72 pixels: the highlighted row's bottom is at the viewport's bottom.
        QTRY_COMPARE(list->verticalScrollBar()->value(), 13 * 72 - list->viewport()->height());
        QVERIFY(list->visualRect(list->model()->index(12, 0)).bottom() <= list->viewport()->height());
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(focused(), Qt::Key_Up);
        QTRY_COMPARE(list->verticalScrollBar()->value(), 0);
    }

    // The selection row eases between its looks: each change of highlight runs its progress from
    // 0 to 1 through steps between and lands on the look the highlight calls for; hiding the window
    // ends a change at once.
    void theSelectionRowEasesBetweenItsLooks()
    {
        awaitTask(db().createPrompt("First", "one"));
        awaitTask(db().createPrompt("Second", "two"));
        waitForPrompts(2);
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight()); // no row hovered
        open();
        m_state->setSelectedText(QStringLiteral("captured words"));
        PaletteListView *list = m_screen->listView();
        using Kind = PaletteListModel::RowKind;
        using Look = LeadingRowLook::Look;
        QTRY_COMPARE(list->model()->index(0, 0).data(PaletteListModel::KindRole).toInt(), int(Kind::selection));
        QCOMPARE(m_state->selectedIndex(), 0);
        const LeadingRowLook &look = list->leadingRowLook();
        QCOMPARE(look.target(), Look::highlighted);
        QList<qreal> steps;
        QObject context;
        connect(&look, &LeadingRowLook::progressed, &context, [&steps](qreal p) { steps.append(p); });

        const ThemeColors &c = currentColors();
        const auto near = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
        };
        // The row's fill at an empty spot of it, and the list's own background in the row's margin.
        const auto sample = [list] {
            const QImage shot = list->viewport()->grab().toImage();
            const qreal dpr = shot.devicePixelRatio();
            const QRect row = list->visualRect(list->model()->index(0, 0));
            const auto at = [&](int x, int y) { return shot.pixelColor(qRound(x * dpr), qRound(y * dpr)); };
            return std::pair{at(row.right() - 30, row.top() + 10), at(row.left() + 3, row.center().y())};
        };

        struct Change {
            Qt::Key key;
            Look look;
        };
        int easedOut = 0;
        int easedIn = 0;
        for (int round = 0; round < 4; ++round) {
            for (const Change change : {Change{Qt::Key_Down, Look::plain}, Change{Qt::Key_Up, Look::highlighted}}) {
                steps.clear();
                QTest::keyClick(focused(), change.key);
                QCOMPARE(look.target(), change.look);
                QTRY_COMPARE(look.progress(), 1.0);
                QVERIFY(!steps.isEmpty());
                QCOMPARE(steps.first(), 0.0);
                QCOMPARE(steps.last(), 1.0);
                QVERIFY2(std::is_sorted(steps.begin(), steps.end()), "the progress never runs back");
                const bool between = std::any_of(steps.begin(), steps.end(), [](qreal p) { return p > 0 && p < 1; });
                (change.look == Look::plain ? easedOut : easedIn) += between ? 1 : 0;
                const auto [fill, margin] = sample();
                if (change.look == Look::highlighted)
                    QVERIFY2(near(fill, c.selectedBackground), qPrintable(fill.name()));
                else
                    QVERIFY2(near(fill, margin) && !near(fill, c.selectedBackground), qPrintable(fill.name()));
            }
        }
        // A loaded machine may skip a frame or two, but not every step of four changes each way.
        QVERIFY(easedOut > 0);
        QVERIFY(easedIn > 0);
        screenshot(m_window.get(), "palette-selection-row");

        // Hiding the window mid-change ends the change on its final look.
        QTest::keyClick(focused(), Qt::Key_Down);
        QCOMPARE(look.target(), Look::plain);
        QVERIFY(look.progress() < 1);
        m_window->hide();
        QCOMPARE(look.progress(), 1.0);
    }

    void emptyLibraryExplainsAndAClickOpensTheNewPromptDialog()
    {
        waitForPrompts(0);
        open();
        auto *empty = m_screen->findChild<PaletteEmptyState *>(QStringLiteral("paletteEmptyState"));
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->title(), QString("No prompts yet"));
        QCOMPARE(empty->hint(), QString("Click anywhere here or press Ctrl+Shift+N to create one"));
        screenshot(m_window.get(), "palette-empty");
        QTest::mouseClick(empty, Qt::LeftButton, {}, empty->rect().center());
        QVERIFY(m_state->newPromptOpen());
        QVERIFY(m_screen->currentViewWidget());
        QTest::keyClick(focused() ? focused() : m_screen, Qt::Key_Escape);
        QTRY_VERIFY(!m_state->newPromptOpen());
        QTRY_VERIFY(m_screen->searchField()->hasFocus());
    }

    // Preview, edit, new and delete open from the keys over the list and write through the store.
    void dialogsOpenFromTheKeysAndWriteTheLibrary()
    {
        awaitTask(db().createPrompt("Alpha", "first body"));
        waitForPrompts(1);
        open();

        QTest::keyClick(focused(), Qt::Key_Right);
        QVERIFY(qobject_cast<PreviewPromptModal *>(m_screen->currentViewWidget()));
        QTRY_VERIFY(m_screen->currentViewWidget()->isAncestorOf(focused()) || focused() == m_screen->currentViewWidget());
        screenshot(m_window.get(), "palette-preview");
        QTest::keyClick(focused(), Qt::Key_E, Qt::ControlModifier);
        QTRY_VERIFY(qobject_cast<EditPromptModal *>(m_screen->currentViewWidget()));
        screenshot(m_window.get(), "palette-edit");
        QTest::keyClick(focused(), Qt::Key_Escape);
        QTRY_COMPARE(m_state->currentView(), PaletteView::main);
        QTRY_VERIFY(m_screen->searchField()->hasFocus());

        QTest::keyClick(focused(), Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(qobject_cast<SavePromptModal *>(m_screen->currentViewWidget()));
        QTRY_VERIFY(qobject_cast<QPlainTextEdit *>(focused()) || qobject_cast<QTextEdit *>(focused()));
        QTest::keyClicks(focused(), "second body");
        QTest::keyClick(focused(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(m_state->currentView(), PaletteView::main);
        QTRY_COMPARE(m_screen->listView()->model()->rowCount(), 2);

        QTest::keyClicks(focused(), "second");
        QTRY_COMPARE(m_screen->listView()->model()->rowCount(), 1);
        QTest::keyClick(focused(), Qt::Key_Backspace, Qt::ControlModifier);
        QTRY_VERIFY(qobject_cast<DeleteConfirmationModal *>(m_screen->currentViewWidget()));
        screenshot(m_window.get(), "palette-delete");
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_COMPARE(m_state->currentView(), PaletteView::main);
        waitForPrompts(1);
        QCOMPARE(m_library->promptsProvider().value().first().title(), QString("Alpha"));
    }

    // Settings' Data section leads to Markdown import and export.
    void importAndExportFromThePalette()
    {
        struct AnsweringDialogs : FileDialogs {
            QString path;
            // A copy: QCoro moves from an lvalue given to co_return.
            QCoro::Task<QString> chooseSaveFile(QString, QString, QString) override { co_return QString(path); }
            QCoro::Task<QString> chooseOpenFile(QString, QString) override { co_return QString(path); }
        } dialogs;
        ImportExportService service(db(), dialogs);
        awaitTask(db().createPrompt("Alpha", "first body"));
        waitForPrompts(1);
        open();
        PaletteViews views;
        views.importExport = &service;
        m_screen->setViews(views);

        // Export the library, then import the same file back: the duplicate is skipped, and a
        // second file's prompt is added.
        dialogs.path = m_dir->filePath("export.md");
        m_state->showSettingsModal();
        auto *exportButton = [this] {
            for (auto *button : m_screen->currentViewWidget()->findChildren<QAbstractButton *>())
                if (button->text() == "Export")
                    return button;
            return static_cast<QAbstractButton *>(nullptr);
        }();
        QVERIFY(exportButton);
        QTest::mouseClick(exportButton, Qt::LeftButton);
        auto *exporter = qobject_cast<ExportModal *>(m_screen->currentViewWidget());
        QVERIFY(exporter);
        exporter->startExport();
        QTRY_COMPARE(m_state->currentView(), PaletteView::main);
        QVERIFY(QFile::exists(dialogs.path));

        QFile extra(m_dir->filePath("extra.md"));
        QVERIFY(extra.open(QIODevice::WriteOnly));
        QFile exported(dialogs.path);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        extra.write(exported.readAll().replace("Alpha", "Beta").replace("first body", "second body"));
        extra.close();
        dialogs.path = extra.fileName();
        m_state->showSettingsModal();
        m_state->openImport();
        auto *importer = qobject_cast<ImportModal *>(m_screen->currentViewWidget());
        QVERIFY(importer);
        screenshot(m_window.get(), "palette-import");
        importer->startImport();
        QTRY_COMPARE(m_state->currentView(), PaletteView::main);
        QTRY_VERIFY(Toast::current().has_value());
        waitForPrompts(2);
        QTRY_COMPARE(m_screen->listView()->model()->rowCount(), 2);
    }

    // Text the repository would refuse can still arrive from another writer of the file: a 1 MB
    // prompt, a blank title, right-to-left and emoji text all list, filter and insert whole.
    void unusualPromptsListAndInsertWhole()
    {
        awaitTask(db().createPrompt("seed", "seed"));
        const QString big = QString("lorem ipsum ").repeated(90000);
        execSql(m_dir->filePath("corvane.db"),
                QString("INSERT INTO prompts (title, content, created_at, updated_at, last_used_at, usage_count) VALUES "
                        "('Huge', '%1', 1, 1, 1, 0), ('   ', 'only blank title', 1, 1, 1, 0), "
                        "('مرحبا 😀', 'שלום 🚀 rocket', 1, 1, 1, 0)")
                    .arg(big));
        QTRY_VERIFY_WITH_TIMEOUT(m_library->promptsProvider().hasValue()
                                     && m_library->promptsProvider().value().size() == 4,
                                 10000);
        open();
        screenshot(m_window.get(), "palette-unusual");
        QTRY_COMPARE(m_screen->listView()->model()->rowCount(), 4);

        // Emoji arrive as committed text (an input method), not as key presses.
        m_screen->searchField()->insert("🚀");
        QTRY_COMPARE(m_screen->listView()->model()->rowCount(), 1);
        m_screen->searchField()->clear();
        QTest::keyClicks(focused(), "huge");
        QTRY_COMPARE(m_screen->listView()->model()->rowCount(), 1);
        m_screen->listView()->viewport()->repaint();
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_COMPARE(m_inserted.size(), 1);
        QCOMPARE(m_inserted.first().size(), big.size());
    }

    // The prompt list failing mid-session shows the error with Retry; nothing is lost, and Retry
    // brings the list back once the store answers again.
    void aFailingListShowsTheErrorAndRetries()
    {
        awaitTask(db().createPrompt("Alpha", "a"));
        waitForPrompts(1);
        open();
        m_library->promptsProvider().setError(std::make_exception_ptr(std::runtime_error("disk I/O error")));
        QTRY_COMPARE(m_state->listKind(), PaletteListKind::error);
        auto *text = m_screen->findChild<QLabel *>(QStringLiteral("paletteErrorText"));
        QVERIFY(text && text->isVisible());
        QVERIFY2(text->text().contains("disk I/O error"), qPrintable(text->text()));
        screenshot(m_window.get(), "palette-error");
        auto *retry = m_screen->findChild<QPushButton *>(QStringLiteral("paletteRetryButton"));
        QVERIFY(retry && retry->isVisible());
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_state->listKind(), PaletteListKind::rows, 10000);
        QCOMPARE(m_screen->listView()->model()->rowCount(), 1);
    }

    void noResultsNamesTheQuery()
    {
        awaitTask(db().createPrompt("Alpha", "a"));
        waitForPrompts(1);
        open();
        QTest::keyClicks(focused(), "  zq ");
        auto *empty = m_screen->findChild<PaletteEmptyState *>(QStringLiteral("paletteEmptyState"));
        QTRY_VERIFY(empty->isVisible());
        QCOMPARE(empty->title(), QString("No prompts match \"zq\""));
        QCOMPARE(empty->hint(), QString("Try a different search."));
    }

    void manualEnhanceInputKeepsItsTextAndShowsItsError()
    {
        waitForPrompts(0);
        open();
        QTest::keyClick(focused(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m_screen->listView()->model()->rowCount(), 1);
        QTest::keyClick(focused(), Qt::Key_Return);
        auto *view = qobject_cast<ManualEnhanceView *>(m_screen->currentViewWidget());
        QVERIFY(view);
        QTRY_VERIFY(view->input()->hasFocus());
        screenshot(m_window.get(), "palette-manual-input");
        auto *button = view->findChild<QWidget *>(QStringLiteral("manualEnhanceButton"));
        QTest::mouseClick(button, Qt::LeftButton);
        auto *error = view->findChild<QLabel *>(QStringLiteral("manualEnhanceError"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), QString("Please enter a prompt to enhance"));
        QTest::keyClicks(view->input(), "draft");
        QTRY_VERIFY(!error->isVisible());
        QTest::keyClick(view->input(), Qt::Key_Escape);
        QTRY_COMPARE(m_state->currentView(), PaletteView::main);
        QCOMPARE(m_state->manualInputText(), QString("draft"));
    }

    // Enter belongs to the import or export view that is open: the prompt highlighted in the
    // list behind it is never pasted into the application behind the palette.
    void enterInImportOrExportNeverChoosesTheHiddenPrompt_data()
    {
        QTest::addColumn<bool>("importing");
        QTest::newRow("import") << true;
        QTest::newRow("export") << false;
    }
    void enterInImportOrExportNeverChoosesTheHiddenPrompt()
    {
        QFETCH(bool, importing);
        awaitTask(db().createPrompt("Hidden", "must not be pasted"));
        waitForPrompts(1);
        open();
        m_state->showSettingsModal();
        importing ? m_state->openImport() : m_state->openExport();
        QTRY_VERIFY(m_screen->currentViewWidget());
        QTest::keyClick(focused(), Qt::Key_Return);
        QTest::keyClick(m_screen, Qt::Key_Return);
        QTest::qWait(50);
        QVERIFY(m_inserted.isEmpty());
        QCOMPARE(m_hides, 0);
        QCOMPARE(m_state->currentView(), importing ? PaletteView::importLibrary : PaletteView::exportLibrary);
    }

    // The save-new-prompt shortcut opens the dialog before the show that goes with it has
    // finished; the show's hand-over (setSelectedText) must not take the keyboard back to the
    // search field while the user is typing in the dialog.
    void typingInTheNewPromptDialogSurvivesTheShowFinishing()
    {
        waitForPrompts(0);
        open();
        m_state->showSaveModal();
        QTRY_VERIFY(qobject_cast<SavePromptModal *>(m_screen->currentViewWidget()));
        QTRY_VERIFY(qobject_cast<QPlainTextEdit *>(focused()));
        QWidget *field = focused();
        QTest::keyClicks(focused(), "first ");
        m_state->setSelectedText(std::nullopt);
        QTest::qWait(50);
        QTest::keyClicks(focused(), "second");
        QCOMPARE(focused(), field);
        const QString typed = qobject_cast<QLineEdit *>(field) ? qobject_cast<QLineEdit *>(field)->text()
                                                               : qobject_cast<QPlainTextEdit *>(field)->toPlainText();
        QCOMPARE(typed, QString("first second"));
        QVERIFY(m_screen->searchField()->text().isEmpty());
    }

    // A recent prompt chosen in the tray while the manual-enhance row is highlighted fills the
    // input with the caret after it, so typing continues the text.
    void trayPromptIntoTheManualInputLeavesTheCaretAtTheEnd()
    {
        waitForPrompts(0);
        open();
        QTest::keyClick(focused(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(m_state->manualEntryRequested());
        m_state->handleTrayPromptContent("from the tray");
        auto *view = qobject_cast<ManualEnhanceView *>(m_screen->currentViewWidget());
        QVERIFY(view);
        QTRY_VERIFY(view->input()->hasFocus());
        QTest::keyClicks(focused(), " and more");
        QCOMPARE(view->input()->toPlainText(), QString("from the tray and more"));
        QVERIFY(m_inserted.isEmpty());
    }

    // The new and edit dialogs report their inline enhancement view; closing one while that view
    // shows gives the list its keys back.
    void closingADialogWithItsEnhancementShowingFreesTheListKeys_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("new prompt") << false;
        QTest::newRow("edit") << true;
    }
    void closingADialogWithItsEnhancementShowingFreesTheListKeys()
    {
        QFETCH(bool, editing);
        awaitTask(db().createPrompt("One", "1"));
        awaitTask(db().createPrompt("Two", "2"));
        waitForPrompts(2);
        open();
        QTest::keyClick(focused(), editing ? Qt::Key_E : Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(m_state->currentView() == (editing ? PaletteView::editPrompt : PaletteView::newPrompt));
        m_state->setEnhancementShowing(true); // what the dialog reports when its Enhance view opens
        QTest::keyClick(focused(), Qt::Key_Escape);
        QTRY_COMPARE(m_state->currentView(), PaletteView::main);
        QVERIFY(!m_state->enhancementShowing());
        QTRY_VERIFY(m_screen->searchField()->hasFocus());
        QCOMPARE(m_state->selectedIndex(), 0);
        QTest::keyClick(focused(), Qt::Key_Down);
        QCOMPARE(m_state->selectedIndex(), 1);
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_COMPARE(m_inserted.size(), 1);
    }

    // Rename and delete of a folder are dialogs inside the palette window, driven by keys; the
    // keyboard comes back to the search field when they close. A name another folder already has
    // is refused with a message, and nothing changes.
    void folderDialogsAreInsideTheWindow()
    {
        const qint64 work = awaitTask(db().getOrCreateFolder("Work"))->id();
        awaitTask(db().getOrCreateFolder("Home"));
        awaitTask(db().createPrompt("Filed", "x", work));
        waitForPrompts(1);
        open();
        m_state->openFolder(work);
        QTRY_VERIFY(m_state->activeFolderTitle() == QString("Work"));
        const int topLevels = QApplication::topLevelWidgets().size();

        m_state->renameActiveFolder();
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = m_screen->findChild<QLineEdit *>("folderNameField")) && field->isVisible());
        QCOMPARE(QApplication::topLevelWidgets().size(), topLevels);
        QCOMPARE(field->window(), m_window.get());
        QTRY_COMPARE(focused(), field);
        screenshot(m_window.get(), "palette-rename-folder");
        field->selectAll();
        QTest::keyClicks(focused(), "home");
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_VERIFY(Toast::current().has_value());
        QCOMPARE(Toast::current()->type, ToastType::warning);
        QCOMPARE(Toast::current()->message, QString("A folder named \"Home\" already exists."));
        QTRY_VERIFY(m_screen->searchField()->hasFocus());
        QStringList names;
        for (const Folder &f : awaitTask(db().getAllFolders()))
            names.append(f.name());
        names.sort();
        QCOMPARE(names, QStringList({"Home", "Work"}));

        Toast::dismiss();
        m_state->deleteActiveFolder();
        QWidget *panel = nullptr;
        QTRY_VERIFY((panel = m_screen->findChild<QWidget *>("deleteFolderDialog")) && panel->isVisible());
        screenshot(m_window.get(), "palette-delete-folder");
        // The focus starts on Cancel: Enter alone keeps the folder.
        QTRY_COMPARE(focused()->objectName(), QString("cancelFolderDialog"));
        QTest::keyClick(focused(), Qt::Key_Escape);
        QTRY_VERIFY(m_screen->searchField()->hasFocus());
        QCOMPARE(m_state->activeFolder(), std::optional<qint64>(work));
        QCOMPARE(m_hides, 0);
    }

    // Opening a folder from far down the folder list shows that folder's first prompt, at the top.
    void openingAFolderShowsItsFirstPrompt()
    {
        qint64 last = 0;
        for (int i = 0; i < 30; ++i)
            last = awaitTask(db().getOrCreateFolder(QString("Folder %1").arg(i, 2, 10, QChar('0'))))->id();
        awaitTask(db().createPrompt("In the last folder", "x", last));
        waitForPrompts(1);
        QTRY_VERIFY(m_library->foldersProvider().hasValue() && m_library->foldersProvider().value().size() == 30);
        open();
        m_state->enterFolderBrowse();
        QTRY_COMPARE(m_state->rowCount(), 31);
        for (int i = 0; i < 29; ++i)
            QTest::keyClick(focused(), Qt::Key_Down);
        QTRY_VERIFY(m_screen->listView()->verticalScrollBar()->value() > 0);
        QTest::keyClick(focused(), Qt::Key_Return);
        QTRY_COMPARE(m_state->activeFolder(), std::optional<qint64>(last));
        QTRY_COMPARE(m_screen->listView()->verticalScrollBar()->value(), 0);
    }

    // A library of 100 000 prompts: the list is virtual, so showing it and typing into it stay
    // responsive; the rows' heights are uniform and nothing asks for every row.
    void aHugeLibraryIsListedVirtually()
    {
        // Written by a second connection in one transaction, as another process would; the
        // store notices within its watch interval.
        awaitTask(db().createPrompt("Title seed", "seed"));
        execSql(m_dir->filePath("corvane.db"),
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
                "INSERT INTO prompts (title, content, created_at, updated_at, last_used_at, usage_count) "
                "SELECT 'Title ' || i, 'Body of prompt ' || i, 1700000000, 1700000000, 1700000000 + i, 0 FROM n");
        QTRY_VERIFY_WITH_TIMEOUT(m_library->promptsProvider().hasValue()
                                     && m_library->promptsProvider().value().size() == 100000,
                                 15000);
        open();
        PaletteListView *list = m_screen->listView();
        QTRY_COMPARE(list->model()->rowCount(), 100000);
        QVERIFY(list->uniformItemSizes());
        QTest::keyClicks(focused(), "title 9999");
        QTRY_VERIFY(list->model()->rowCount() < 100000 && list->model()->rowCount() > 0);
        QCOMPARE(list->model()->index(0, 0).data().toString().left(10), QString("Title 9999"));
    }
};

QTEST_MAIN(TestPaletteScreen)
#include "test_palette_screen.moc"
