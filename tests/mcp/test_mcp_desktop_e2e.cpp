// The real program on the test X desktop with corvane-mcp beside it, both on one library: a
// prompt an AI tool saves through the server is found in the running app's palette a moment
// later and pasted into the application in front, as a person would do it (xdotool keys).

#include "desktop/corvane_process.h"
#include "host/desktop_driver.h"
#include "library/app_database.h"
#include "mcp_test_support.h"
#include "support/tasks.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

namespace {

QString visibleCorvaneWindow()
{
    for (const QString &id : xdotool({"search", "--onlyvisible", "--name", "^Corvane$"}).split('\n', Qt::SkipEmptyParts))
        if (xdotool({"getwindowname", id}) == QLatin1String("Corvane"))
            return id;
    return {};
}

} // namespace

class TestMcpDesktopEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test X server (run through scripts/test)");
    }

    void promptSavedByAnAiToolIsChosenInThePalette()
    {
        QTemporaryDir home;
        const QString dbPath = home.path() + QStringLiteral("/.local/share/corvane/corvane.db");
        QDir().mkpath(QFileInfo(dbPath).absolutePath());
        {
            AppDatabase db(dbPath);
            awaitTask(db.createPrompt(QStringLiteral("Weekly report"), QStringLiteral("unrelated")));
            db.close();
        }
        CorvaneProcess app(home.path());
        QVERIFY2(app.startReturning(), qPrintable(app.output()));

        // The AI tool's side, while the app runs.
        const QString content = QStringLiteral("Zebra crossing checklist: look left, look right — ✓");
        {
            McpProcess server(home.path());
            QVERIFY(server.started());
            const Json saved = server.callTool("save_prompt", Json{{"content", content.toStdString()}, {"folder", "Safety"}});
            QVERIFY2(saved.contains("result") && !saved["result"].value("isError", false), saved.dump().c_str());
        }
        // The app's watcher looks every 2 s.
        QTest::qWait(3000);

        TargetApp target(QStringLiteral("Note: "));
        QVERIFY(target.activate());
        xdotool({"key", "ctrl+End"});
        xdotool({"key", "ctrl+shift+p"});
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = visibleCorvaneWindow()).isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QString::number(activeWindow()), window, 5000);
        xdotool({"type", "--delay", "40", "zebra"});
        QTest::qWait(300);
        const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
        runTool(QStringLiteral("import"), {"-window", "root", shots + QStringLiteral("/corvane-mcp-saved-in-palette.png")});
        xdotool({"key", "Return"});

        QTRY_VERIFY2_WITH_TIMEOUT(target.pastes() == QStringList{content}, qPrintable(app.output() + target.content()), 5000);
        QCOMPARE(target.content(), QStringLiteral("Note: ") + content);
    }
};

QTEST_MAIN(TestMcpDesktopEndToEnd)
#include "test_mcp_desktop_e2e.moc"
