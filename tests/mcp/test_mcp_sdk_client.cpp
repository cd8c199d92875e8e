// A real MCP client (the SDK's client and stdio transport, run by node) starts corvane-mcp the
// way an AI tool does, over the library of a running app: the tools it lists, searches that
// must equal the palette's own ranking for the same queries, a save that the app's live list
// and palette pick up through the store's watcher, and a prompt fetched through the server
// counting as a use.

#include "core/telemetry.h"
#include "test_paths.h"
#include "library/library_providers.h"
#include "library_seed.h"
#include "mcp_test_support.h"
#include "palette/search_providers.h"
#include "support/tasks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;

namespace {

// One search as both sides see it: the palette gets the text plus a folder id looked up by name,
// and the server gets the same text and the folder name as tool arguments. Nullopt means no folder
// filter on either side.
struct Query {
    QString text;
    std::optional<QString> folder;
};

// Covers an empty query, one and two letters, padding, two words, upper case with accents, the
// unaccented spelling of a seeded word, a query nothing matches, and folder names in another case.
// The test later asserts that the second entry ("e") matches something and the eighth ("zzqx")
// matches nothing.
const QList<Query> kQueries = {
    {QString(), std::nullopt},
    {QStringLiteral("e"), std::nullopt},
    {QStringLiteral("re"), std::nullopt},
    {QStringLiteral("  email  "), std::nullopt},
    {QStringLiteral("write code"), std::nullopt},
    {QStringLiteral("RÉSUMÉ"), std::nullopt},
    {QStringLiteral("naive"), std::nullopt},
    {QStringLiteral("zzqx"), std::nullopt},
    {QStringLiteral("t"), QStringLiteral("Work")},
    {QStringLiteral("notes"), QStringLiteral("code")},
    {QString(), QStringLiteral("Uncategorised")},
};

// Takes the ids of at most the first limit prompts, keeping the palette's order, so they can be
// compared in ranking order with the server's list.
QList<qint64> ids(const QList<Prompt> &prompts, qsizetype limit)
{
    QList<qint64> result;
    for (qsizetype i = 0; i < prompts.size() && i < limit; ++i)
        result.append(prompts[i].id());
    return result;
}

// Reads the ids of the "prompts" array in a search_prompts structured result, keeping the server's
// order.
QList<qint64> ids(const Json &structured)
{
    QList<qint64> result;
    for (const Json &prompt : structured["prompts"])
        result.append(prompt["id"].get<qint64>());
    return result;
}

} // namespace

class TestMcpSdkClient : public QObject {
    Q_OBJECT

private:
    // Set by the build. It serves both as NODE_PATH for the client and as the place where the SDK
    // package must exist.
    QString m_nodeModules = QStringLiteral(CORVANE_NODE_MODULES);
    // Given to SearchProviders. The palette's search needs a sink, and this test has no use for
    // telemetry.
    NullTelemetrySink m_sink;

    // Runs the client on a plan; its printed result.
    Json runClient(const Json &steps)
    {
        // Writes {server, steps} to a plan file, runs sdk_client.cjs on it with node, and parses
        // what it prints. It returns a null Json if the plan cannot be written, if node runs past
        // 180 s, or if node exits non-zero. Unparsable output becomes a discarded value, so the
        // caller's is_object check covers every failure.
        QTemporaryDir dir;
        const QString planPath = dir.filePath(QStringLiteral("plan.json"));
        QFile plan(planPath);
        if (!plan.open(QIODevice::WriteOnly))
            return Json();
        plan.write(QByteArray::fromStdString(
            Json{{"server", (corvane::test::binDir() + QStringLiteral("/corvane-mcp")).toStdString()}, {"steps", steps}}.dump()));
        plan.close();
        QProcess node;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NODE_PATH"), m_nodeModules);
        node.setProcessEnvironment(environment);
        // The client's stderr goes to the test log, so stdout carries only the result JSON that is
        // parsed below.
        node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node.start(QStringLiteral("node"), {QStringLiteral(CORVANE_MCP_TEST_DIR "/sdk_client.cjs"), planPath});
        if (!node.waitForFinished(180000) || node.exitCode() != 0)
            return Json();
        const QByteArray out = node.readAllStandardOutput();
        return Json::parse(out.constData(), out.constData() + out.size(), nullptr, false);
    }

private slots:
    void initTestCase()
    {
        // The application name takes part in app-specific QStandardPaths locations, and the
        // library path used below must be the one the server opens under HOME.
        QCoreApplication::setApplicationName(QStringLiteral("corvane"));
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            QSKIP("node is not installed (scripts/setup installs it)");
        QVERIFY2(QFileInfo::exists(m_nodeModules + QStringLiteral("/@modelcontextprotocol/sdk")),
                 "the MCP client packages are missing: run scripts/setup-node");
    }

    void clientSearchesSavesAndUsesPromptsOfTheRunningLibrary()
    {
        // The app's own library file, where the server looks for it (the client passes HOME).
        const QString dbPath = AppDatabase::defaultPath();
        // The next line deletes a directory recursively, so this makes sure that directory lies
        // under the test's HOME.
        QVERIFY(dbPath.startsWith(qEnvironmentVariable("HOME")));
        // Starts from an empty directory so the seeded prompts are the only ones. The counts
        // checked later (401 listed, 100 unfiled) rely on that.
        QDir(QFileInfo(dbPath).absolutePath()).removeRecursively();
        seedLibrary(dbPath, 400);

        // The app's side: the library's values with the store's watcher, and the palette's search.
        LibraryProviders library(dbPath);
        SearchProviders search(library, m_sink);
        AsyncValue<RankedPrompts> &filtered = search.filteredPromptsProvider();
        // Both providers load asynchronously, and reading them before they hold a value would give
        // nothing to compare.
        QTRY_VERIFY_WITH_TIMEOUT(filtered.hasValue(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(library.foldersProvider().hasValue(), 30000);

        // Holds the palette's ranking for each query, taken before the server runs, so a save or a
        // use made through the server cannot change these expectations.
        QList<QList<qint64>> expected;
        QList<qsizetype> expectedTotals;
        for (const Query &query : kQueries) {
            std::optional<qint64> folder;
            if (query.folder) {
                // -1 stands for a name no folder has. "Uncategorised" is one such name, because
                // only Work, Writing and Code are seeded.
                folder = -1;
                for (const Folder &f : library.foldersProvider().value()) {
                    // Case-insensitive, so the query "code" picks the folder named "Code".
                    if (f.name().compare(*query.folder, Qt::CaseInsensitive) == 0)
                        folder = f.id();
                }
            }
            library.activeFolderProvider().set(folder);
            search.searchQueryProvider().set(query.text);
            const RankedPrompts ranked = filtered.value();
            // At most 100 ids, matching the limit sent to the tool. The total is the full match
            // count, so the server's "total" must count past its limit.
            expected.append(ids(ranked.toList(), 100));
            expectedTotals.append(ranked.size());
        }
        // Back to no folder and no query, so the check after the save searches the whole library.
        library.activeFolderProvider().set(std::nullopt);
        search.searchQueryProvider().set(QString());
        // The list's record holds only the start of a long content; the store has the whole.
        const Prompt toUse = *awaitTask(library.databaseProvider().getPrompt(library.promptsProvider().value().last().id()));

        // Results come back in this order and are read by a running index, so steps may be added
        // only together with a matching read below.
        Json steps = Json::array();
        steps.push_back(Json{{"op", "listTools"}});
        for (const Query &query : kQueries) {
            Json arguments{{"query", query.text.toStdString()}, {"limit", 100}};
            if (query.folder)
                arguments["folder"] = query.folder->toStdString();
            steps.push_back(Json{{"op", "callTool"}, {"name", "search_prompts"}, {"arguments", arguments}});
        }
        const std::string savedContent = "Explain the trade-offs of this design.\nList three risks.";
        steps.push_back(Json{{"op", "callTool"},
                             {"name", "save_prompt"},
                             {"arguments", Json{{"content", savedContent}, {"folder", "From AI tools"}}}});
        steps.push_back(Json{{"op", "callTool"}, {"name", "get_prompt"}, {"arguments", Json{{"id", toUse.id()}}}});
        // "many" is a string, so the server refuses the call with -32602 instead of returning a
        // result.
        steps.push_back(Json{{"op", "callTool"}, {"name", "search_prompts"}, {"arguments", Json{{"limit", "many"}}}});
        steps.push_back(Json{{"op", "callTool"}, {"name", "list_folders"}, {"arguments", Json::object()}});
        steps.push_back(Json{{"op", "listPrompts"}});
        // Fetching the same prompt as an MCP prompt and as a resource counts as a use too. With
        // get_prompt that makes three uses, which the app's list must show.
        steps.push_back(Json{{"op", "getPrompt"}, {"name", "prompt-" + std::to_string(toUse.id())}});
        steps.push_back(Json{{"op", "readResource"}, {"uri", "corvane://prompts/" + std::to_string(toUse.id())}});
        steps.push_back(Json{{"op", "ping"}});

        const Json out = runClient(steps);
        QVERIFY2(out.is_object(), "the client did not finish");
        QCOMPARE_JSON(out["server"]["name"], Json("corvane"));
        const Json &results = out["steps"];
        QCOMPARE(results.size(), steps.size());
        size_t step = 0;

        QStringList tools;
        for (const Json &tool : results[step++]["ok"]["tools"])
            tools.append(QString::fromStdString(tool["name"].get<std::string>()));
        QCOMPARE(tools, (QStringList{QStringLiteral("search_prompts"), QStringLiteral("get_prompt"),
                                     QStringLiteral("save_prompt"), QStringLiteral("list_folders")}));

        for (qsizetype i = 0; i < kQueries.size(); ++i) {
            const Json &result = results[step++];
            QVERIFY2(result.contains("ok"), result.dump().c_str());
            const Json &structured = result["ok"]["structuredContent"];
            QCOMPARE(ids(structured), expected[i]);
            QCOMPARE(structured["total"].get<qsizetype>(), expectedTotals[i]);
        }
        // Guards against a vacuous comparison: the palette found matches for "e" and none for
        // "zzqx".
        QVERIFY(!expected[1].isEmpty());
        QVERIFY(expected[7].isEmpty());

        const Json &saved = results[step++]["ok"]["structuredContent"];
        // No title was sent, so the title comes from the content's first line.
        QCOMPARE_JSON(saved["title"], Json("Explain the trade-offs of this design."));
        QCOMPARE_JSON(saved["folder"], Json("From AI tools"));
        const qint64 savedId = saved["id"].get<qint64>();

        const Json &used = results[step++]["ok"]["structuredContent"];
        QCOMPARE(used["content"].get<std::string>(), toUse.content().toStdString());
        // The get_prompt step already reflects its own use: the count it returns is one above the
        // count before.
        QCOMPARE(used["usageCount"].get<qint64>(), toUse.usageCount() + 1);

        const Json &refused = results[step++];
        QCOMPARE_JSON(refused["error"]["code"], Json(-32602));
        QVERIFY(refused["error"]["message"].get<std::string>().find("\"limit\" must be an integer") != std::string::npos);

        const Json &folders = results[step++]["ok"]["structuredContent"];
        // Four folders: the three seeded ones plus "From AI tools", which the save created. 100
        // unfiled prompts because every fourth seeded prompt (i % 4 == 3, out of 400) has no
        // folder.
        QCOMPARE(folders["folders"].size(), size_t(4));
        QCOMPARE_JSON(folders["uncategorisedCount"], Json(100));

        const Json &listed = results[step++]["ok"];
        // The 400 seeded prompts plus the one saved through the server.
        QCOMPARE(listed["prompts"].size(), size_t(401));
        const Json &gotten = results[step++]["ok"];
        QCOMPARE(gotten["messages"][0]["content"]["text"].get<std::string>(), toUse.content().toStdString());
        const Json &read = results[step++]["ok"];
        QCOMPARE(read["contents"][0]["text"].get<std::string>(), toUse.content().toStdString());
        QVERIFY(results[step++].contains("ok"));

        // The running app's live list and palette see the new prompt and the three uses.
        auto inList = [&](qint64 id) {
            if (!library.promptsProvider().hasValue())
                return false;
            const QList<Prompt> &prompts = library.promptsProvider().value();
            return std::any_of(prompts.begin(), prompts.end(), [&](const Prompt &p) { return p.id() == id; });
        };
        // The new row reaches the app only through the store's watcher, which gets up to 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(inList(savedId), 20000);
        search.searchQueryProvider().set(QStringLiteral("trade-offs of this design"));
        QVERIFY(filtered.hasValue());
        QVERIFY(!filtered.value().isEmpty());
        QCOMPARE(filtered.value().first().id(), savedId);
        const auto usedNow = std::find_if(library.promptsProvider().value().begin(), library.promptsProvider().value().end(),
                                          [&](const Prompt &p) { return p.id() == toUse.id(); });
        QVERIFY(usedNow != library.promptsProvider().value().end());
        QCOMPARE(usedNow->usageCount(), toUse.usageCount() + 3);
        // Seeded last uses lie at least half an hour in the past, so the server's uses must have
        // moved this forward.
        QVERIFY(usedNow->lastUsedAt() > toUse.lastUsedAt());
    }
};

QTEST_GUILESS_MAIN(TestMcpSdkClient)
#include "test_mcp_sdk_client.moc"
