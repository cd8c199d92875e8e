// The palette in the real window in each of the five theme options: the frame's surface, the
// highlighted row and the text are drawn in that theme's colours. Screenshots are saved under the
// build folder (palette-themes/) for a person to look at.

#include "core/telemetry.h"
#include "test_paths.h"
#include "library/app_database.h"
#include "library/library_providers.h"
#include "palette/command_palette_screen.h"
#include "palette/command_palette_state.h"
#include "palette/palette_list.h"
#include "settings/app_theme.h"
#include "shell/app_container.h"
#include "shell/corvane_app.h"
#include "support/tasks.h"

#include <QCursor>
#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace corvane;
using namespace corvane::testing;

namespace {
class NullSink : public TelemetrySink {
public:
    void track(const QString &, const QVariantMap &) override {}
};

int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The pixel of `rect` closest to `colour`, as a distance (0 = that exact colour is drawn there).
int closest(const QImage &image, const QRect &rect, const QColor &colour)
{
    int best = 1000;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::min(best, distance(image.pixelColor(x, y), colour));
    return best;
}
} // namespace

class TestPaletteThemes : public QObject {
    Q_OBJECT
private:
    NullSink m_sink;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void drawsInEachTheme_data()
    {
        QTest::addColumn<AppThemeOption>("option");
        QTest::addColumn<bool>("dark");
        // The test desktop is light, so "system" draws light.
        QTest::newRow("system") << AppThemeOption::system << false;
        QTest::newRow("light") << AppThemeOption::light << false;
        QTest::newRow("dark") << AppThemeOption::dark << true;
        QTest::newRow("light minimal") << AppThemeOption::lightMinimal << false;
        QTest::newRow("dark minimal") << AppThemeOption::darkMinimal << true;
    }

    void drawsInEachTheme()
    {
        QFETCH(AppThemeOption, option);
        QFETCH(bool, dark);
        AppContainer container(nullptr, nullptr, &m_sink);
        AppDatabase &db = container.databaseProvider();
        const QList<Prompt> existing = awaitTask(db.getAllPrompts());
        for (const Prompt &prompt : existing)
            awaitTask(db.deletePrompt(prompt.id()));
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');

        QWidget window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.resize(680, 420);
        auto *app = new CorvaneApp(container, &window);
        const ThemeLook look = dark ? AppTheme::darkFor(option) : AppTheme::lightFor(option);
        app->applyLook(look);
        const ThemeColors &c = colors(look);
        window.move(100, 100);
        QCursor::setPos(1900, 1060); // no row is hovered
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString dir = QDir((corvane::test::binDir() + QStringLiteral("/../palette-themes"))).absolutePath();
        QDir().mkpath(dir);

        // The empty library.
        CommandPaletteScreenState *state = app->commandPaletteState();
        QVERIFY(state);
        QTRY_COMPARE(state->listKind(), PaletteListKind::emptyLibrary);
        QImage empty = window.grab().toImage();
        empty.save(dir + "/" + name + "-empty.png");
        QCOMPARE(distance(empty.pixelColor(60, 150), c.surface), 0);

        // Three prompts, the second highlighted.
        awaitTask(db.createPrompt("Weekly report", "Summarise this week's progress"));
        awaitTask(db.createPrompt("Code review", "Review this diff for bugs"));
        awaitTask(db.createPrompt("Translate", "Translate into French"));
        QTRY_COMPARE(state->rowCount(), 3);
        state->moveSelection(1);
        QCoreApplication::processEvents();
        CommandPaletteScreen *screen = app->paletteScreen();
        PaletteListView *list = screen->listView();
        const QRect row = list->visualRect(list->model()->index(1, 0)).translated(list->viewport()->mapTo(&window, QPoint()));
        const QImage shot = window.grab().toImage();
        shot.save(dir + "/" + name + "-results.png");

        QCOMPARE(distance(shot.pixelColor(480, 402), c.surface) <= 3, true);
        // Inside the highlighted row, left of its text: the highlight's fill.
        QCOMPARE(distance(shot.pixelColor(row.left() + 12, row.top() + 8), c.selectedBackground), 0);
        // The title of the row is drawn in the primary text colour.
        QVERIFY2(closest(shot, QRect(row.left() + 70, row.top() + 12, 90, 24), c.textPrimary) <= 30,
                 qPrintable(c.textPrimary.name()));
        // An unhighlighted row sits on the surface.
        const QRect plain = list->visualRect(list->model()->index(2, 0)).translated(list->viewport()->mapTo(&window, QPoint()));
        QCOMPARE(distance(shot.pixelColor(plain.left() + 12, plain.top() + 8), c.surface) <= 3, true);
    }
};

QTEST_MAIN(TestPaletteThemes)
#include "test_palette_themes.moc"
