// corvane-mcp over its stdin/stdout, driven line by line: answers to bytes no client library
// would send, and a library file that is missing, damaged or locked. After every bad input the
// server still answers and the library holds exactly what it held.

#include "library_seed.h"
#include "mcp_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The place corvane-mcp opens for a given HOME, as McpProcess describes.
QString libraryPath(const QString &home)
{
    return home + QStringLiteral("/.local/share/corvane/corvane.db");
}

// Empty if the file cannot be opened. The damaged-library test compares these bytes before and
// after the server runs.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Empty when the answer is not an object or carries no error, so a success never matches an
// expected message.
std::string errorMessage(const Json &answer)
{
    return answer.is_object() && answer.contains("error") ? answer["error"].value("message", std::string()) : std::string();
}

// 0 when there is no error object. None of the expected codes is 0, so a missing error fails the
// comparison.
int errorCode(const Json &answer)
{
    return answer.is_object() && answer.contains("error") ? answer["error"].value("code", 0) : 0;
}

// Tool failures arrive as a normal result with isError set, and their text is the first content
// item. This returns that text, or empty.
std::string toolText(const Json &answer)
{
    if (!answer.is_object() || !answer.contains("result"))
        return {};
    const Json &content = answer["result"]["content"];
    return content.is_array() && !content.empty() ? content[0].value("text", std::string()) : std::string();
}

// True only for a result flagged isError. JSON-RPC errors and missing answers give false.
bool toolFailed(const Json &answer)
{
    return answer.is_object() && answer.contains("result") && answer["result"].value("isError", false);
}

} // namespace

class TestMcpWire : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_home;

    // A snapshot of every prompt row in id order, used to show that a bad input changed nothing
    // stored.
    QStringList promptRows() { return queryRows(libraryPath(m_home), QStringLiteral("SELECT id, title, content, usage_count, folder_id FROM prompts ORDER BY id")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_home = m_dir.path() + QStringLiteral("/home");
        // badInput, framing and negotiatesProtocolVersions share this 40-prompt library. The other
        // tests make their own homes.
        seedLibrary(libraryPath(m_home), 40);
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");

        // One character past the 50000-character content limit. The title and folder rows below
        // likewise go one past their limits of 200 and 100.
        const QByteArray big(50001, 'x');
        // Builds a tools/call request with id 7. The arguments text is pasted in raw, so
        // non-object arguments such as "[1]" reach the server as written.
        auto call = [](const char *tool, const QByteArray &arguments) {
            return QByteArray("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":\"") + tool
                + "\",\"arguments\":" + arguments + "}}";
        };
        QTest::newRow("not JSON") << QByteArray("{not json") << -32700 << "not valid JSON";
        QTest::newRow("cut short") << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"") << -32700 << "not valid JSON";
        QTest::newRow("invalid UTF-8") << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}") << -32700 << "not valid JSON";
        // Valid JSON, but 200 levels of nesting are refused before any method is looked at.
        QTest::newRow("nested too deep") << QByteArray(200, '[') + QByteArray(200, ']') << -32700 << "nested too deeply";
        QTest::newRow("a number") << QByteArray("42") << -32600 << "JSON object";
        QTest::newRow("empty batch") << QByteArray("[]") << -32600 << "empty batch";
        QTest::newRow("wrong version") << QByteArray("{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"ping\"}") << -32600 << "\"jsonrpc\"";
        QTest::newRow("float id") << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1.5,\"method\":\"ping\"}") << -32600 << "\"id\"";
        QTest::newRow("params not object") << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\",\"params\":3}") << -32600 << "\"params\"";
        QTest::newRow("unknown method") << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"prompts/delete\"}") << -32601 << "Method not found: prompts/delete";
        QTest::newRow("unknown tool") << call("delete_prompt", "{}") << -32602 << "Unknown tool: delete_prompt";
        QTest::newRow("limit is text") << call("search_prompts", "{\"limit\":\"ten\"}") << -32602 << "\"limit\" must be an integer, got string";
        QTest::newRow("limit is a fraction") << call("search_prompts", "{\"limit\":2.5}") << -32602 << "\"limit\" must be an integer";
        QTest::newRow("limit out of range") << call("search_prompts", "{\"limit\":0}") << -32602 << "between 1 and 100";
        QTest::newRow("query is a number") << call("search_prompts", "{\"query\":5}") << -32602 << "\"query\" must be a string";
        QTest::newRow("unknown argument") << call("search_prompts", "{\"folderName\":\"Work\"}") << -32602 << "unknown argument \"folderName\"";
        QTest::newRow("arguments not object") << call("search_prompts", "[1]") << -32602 << "\"arguments\" must be an object";
        QTest::newRow("no such folder") << call("search_prompts", "{\"folder\":\"Nope\"}") << -32602 << "No folder named \"Nope\"";
        QTest::newRow("id missing") << call("get_prompt", "{}") << -32602 << "\"id\" is required";
        QTest::newRow("id is text") << call("get_prompt", "{\"id\":\"3\"}") << -32602 << "\"id\" must be an integer";
        QTest::newRow("no such prompt") << call("get_prompt", "{\"id\":999999}") << -32602 << "No prompt with id 999999";
        QTest::newRow("content missing") << call("save_prompt", "{\"title\":\"t\"}") << -32602 << "\"content\" is required";
        QTest::newRow("content blank") << call("save_prompt", "{\"content\":\"  \\n \"}") << -32602 << "Content";
        QTest::newRow("content oversized") << call("save_prompt", "{\"content\":\"" + big + "\"}") << -32602
                                           << "Content must be 50000 characters or less";
        QTest::newRow("title oversized") << call("save_prompt", "{\"content\":\"c\",\"title\":\"" + QByteArray(201, 't') + "\"}")
                                         << -32602 << "Title must be 200 characters or less";
        QTest::newRow("folder name oversized") << call("save_prompt", "{\"content\":\"c\",\"folder\":\"" + QByteArray(101, 'f') + "\"}")
                                               << -32602 << "Folder name must be 1 to 100 characters";
        // The name looks like a path, yet it is refused as an unknown prompt name.
        QTest::newRow("prompt name unknown") << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"prompts/get\",\"params\":{\"name\":\"../1\"}}")
                                             << -32602 << "No prompt named";
        // A URI outside the server's own scheme gets -32002, not file contents.
        QTest::newRow("resource elsewhere") << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"resources/read\",\"params\":{\"uri\":\"file:///etc/passwd\"}}")
                                            << -32002 << "Resource not found";
        QTest::newRow("cursor not ours") << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"prompts/list\",\"params\":{\"cursor\":\"abc\"}}")
                                         << -32602 << "cursor";
    }

    void badInput()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, code);
        QFETCH(QString, says);
        // Taken before the server starts. Each row gets a fresh process, so no earlier row can
        // affect this one.
        const QStringList before = promptRows();
        McpProcess server(m_home);
        QVERIFY(server.started());
        const Json answer = server.exchange(line);
        QVERIFY2(answer.is_object(), "no answer");
        QCOMPARE(errorCode(answer), code);
        QVERIFY2(QString::fromStdString(errorMessage(answer)).contains(says), errorMessage(answer).c_str());
        // Shows the server still serves after the bad line, and the rows show nothing was written.
        QVERIFY(server.alive());
        QCOMPARE(promptRows(), before);
    }

    // Framing: blank lines and notifications get no answer, a batch gets one array, CRLF ends a
    // line too, a line over the size limit is answered without being read, and the server ends
    // when its input does.
    void framing()
    {
        McpProcess server(m_home);
        QVERIFY(server.started());
        // Blank lines and notifications must get no answer. If any did, the exchange below would
        // read that answer instead of the pong, and the exact comparison would fail.
        server.sendRaw("\n  \n{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                       "{\"jsonrpc\":\"2.0\",\"method\":\"no/such/notification\"}\n");
        const Json pong = server.exchange("{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"ping\"}");
        // Compared as exact text: the string id comes back unchanged, the result is an empty
        // object, and the keys keep their order because ordered_json keeps insertion order.
        QCOMPARE(pong.dump(), std::string("{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"result\":{}}"));

        // Three entries: the ping is answered, the notification "x" is not, and 7 gets an
        // invalid-request error. That makes two entries in the answer array.
        const Json batch = server.exchange("[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"},{\"jsonrpc\":\"2.0\",\"method\":\"x\"},7]");
        QVERIFY(batch.is_array());
        QCOMPARE(batch.size(), size_t(2));
        QCOMPARE_JSON(batch[0]["id"], Json(1));
        QCOMPARE(errorCode(batch[1]), -32600);

        // Sent raw and read with readLine, so the CRLF line is answered on its own.
        server.sendRaw("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\r\n");
        QCOMPARE_JSON(Json::parse(server.readLine().toStdString())["id"], Json(2));

        // 5 MiB in one line, sent in pieces: answered as too long, and the next line is read.
        const QByteArray chunk(1024 * 1024, 'a');
        // The line is opened here and filled with 5 MiB. The closing quote, brace and newline
        // arrive through the exchange, and that line end is what the oversize answer replies to.
        server.sendRaw("{\"x\":\"");
        for (int i = 0; i < 5; ++i)
            server.sendRaw(chunk);
        const Json tooLong = server.exchange("\"}");
        QCOMPARE(errorCode(tooLong), -32700);
        QVERIFY(errorMessage(tooLong).find("longer than 4 MiB") != std::string::npos);
        QVERIFY(server.alive());

        // Closing stdin is the end of input. The server must then exit by itself with status 0.
        server.process().closeWriteChannel();
        QVERIFY(server.process().waitForFinished(10000));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
    }

    void negotiatesProtocolVersions_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("answered");
        QTest::newRow("newest") << "2025-11-25" << "2025-11-25";
        QTest::newRow("older one it speaks") << "2024-11-05" << "2024-11-05";
        // A version the server does not know is answered with the newest version it speaks.
        QTest::newRow("unknown: its newest") << "1999-01-01" << "2025-11-25";
    }

    void negotiatesProtocolVersions()
    {
        QFETCH(QString, asked);
        QFETCH(QString, answered);
        McpProcess server(m_home);
        QVERIFY(server.started());
        const Json answer = server.request(
            "initialize", Json{{"protocolVersion", asked.toStdString()},
                               {"capabilities", Json::object()},
                               {"clientInfo", Json{{"name", "t"}, {"version", "1"}}}});
        QCOMPARE(QString::fromStdString(answer["result"]["protocolVersion"].get<std::string>()), answered);
        QCOMPARE_JSON(answer["result"]["serverInfo"]["name"], Json("corvane"));
    }

    // No library yet: a clear error and no file made; once the app has made one, the same
    // server serves it.
    void missingLibrary()
    {
        // This directory is never created, so the server finds no library at all.
        const QString home = m_dir.path() + QStringLiteral("/empty-home");
        McpProcess server(home);
        QVERIFY(server.started());
        const Json answer = server.callTool("search_prompts", Json{{"query", "x"}});
        QVERIFY(toolFailed(answer));
        QVERIFY2(toolText(answer).find("No prompt library at") != std::string::npos, toolText(answer).c_str());
        const Json saved = server.callTool("save_prompt", Json{{"content", "kept?"}});
        QVERIFY(toolFailed(saved));
        // The failed save created neither the file nor its directory.
        QVERIFY(!QFileInfo::exists(libraryPath(home)));
        QVERIFY(!QFileInfo::exists(QFileInfo(libraryPath(home)).absolutePath()));

        // The same process, which has already failed once, must find the library made afterwards.
        seedLibrary(libraryPath(home), 5);
        const Json found = server.callTool("search_prompts", Json{{"limit", 100}});
        QVERIFY2(!toolFailed(found), toolText(found).c_str());
        QCOMPARE_JSON(found["result"]["structuredContent"]["total"], Json(5));
    }

    // A file that is not a database, and one with a damaged page: clear errors, the server goes
    // on, and the file keeps every byte.
    void damagedLibrary_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("damaged page") << "page";
    }

    void damagedLibrary()
    {
        QFETCH(QString, damage);
        const QString home = m_dir.path() + QStringLiteral("/damaged-") + damage;
        const QString path = libraryPath(home);
        if (damage == QLatin1String("garbage")) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("this is not a database, but it is the user's file\n").repeated(100));
        } else {
            seedLibrary(path, 300);
            // Damages the prompts table's last leaf page while keeping the file's start, so the
            // file still opens as a database.
            damageLastLeafPage(path, QStringLiteral("prompts"));
        }
        // Byte snapshot. The server must leave every byte of a damaged file as it found it.
        const QByteArray before = fileBytes(path);

        McpProcess server(home);
        QVERIFY(server.started());
        const Json searched = server.callTool("search_prompts", Json{{"query", "e"}});
        QVERIFY2(toolFailed(searched), searched.dump().c_str());
        QVERIFY(toolText(searched).find("The prompt library") != std::string::npos);
        const Json saved = server.callTool("save_prompt", Json{{"content", "new"}});
        QVERIFY2(toolFailed(saved), saved.dump().c_str());
        const Json listed = server.request("prompts/list");
        // Unlike tools, which report isError results, prompts/list reports the failure as JSON-RPC
        // internal error -32603.
        QCOMPARE(errorCode(listed), -32603);
        QVERIFY(!errorMessage(listed).empty());
        QVERIFY(server.alive());
        // Waiting for the exit before comparing makes sure the server has closed the file.
        server.process().closeWriteChannel();
        QVERIFY(server.process().waitForFinished(10000));
        QCOMPARE(fileBytes(path), before);
    }

    // Another connection holds the write lock: reads go on (WAL), a save waits out the busy
    // time and fails clearly, and succeeds once the lock is gone. The other writer's row and
    // ours both end up in the file.
    void lockedLibrary()
    {
        const QString home = m_dir.path() + QStringLiteral("/locked");
        const QString path = libraryPath(home);
        seedLibrary(path, 10);

        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock at once. The inserted row stays uncommitted until
        // the COMMIT below.
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO prompts (title, content, created_at, updated_at, "
                                     "last_used_at, usage_count) VALUES ('other', 'other writer', 0, 0, 0, 0);",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);

        McpProcess server(home);
        QVERIFY(server.started());
        const Json searched = server.callTool("search_prompts", Json{{"limit", 100}});
        QVERIFY2(!toolFailed(searched), toolText(searched).c_str());
        // Still 10: a read sees only committed rows, so the other connection's pending insert is
        // not counted.
        QCOMPARE_JSON(searched["result"]["structuredContent"]["total"], Json(10));

        // A longer time limit, because the save waits out the busy time before it fails.
        const Json blocked = server.callTool("save_prompt", Json{{"content", "while locked"}}, 60000);
        QVERIFY2(toolFailed(blocked), blocked.dump().c_str());
        QVERIFY2(toolText(blocked).find("locked") != std::string::npos, toolText(blocked).c_str());

        QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);

        // With the lock released by the commit above, the same server's next save succeeds.
        const Json saved = server.callTool("save_prompt", Json{{"content", "after the lock"}});
        QVERIFY2(!toolFailed(saved), saved.dump().c_str());
        const Json after = server.callTool("search_prompts", Json{{"limit", 100}});
        // 12 = 10 seeded + the other writer's row + "after the lock". The blocked save left
        // nothing behind.
        QCOMPARE_JSON(after["result"]["structuredContent"]["total"], Json(12));
        server.process().closeWriteChannel();
        QVERIFY(server.process().waitForFinished(10000));
        // Two of the three contents exist: the other writer's and "after the lock". "while locked"
        // was never stored.
        QCOMPARE(queryRows(path, QStringLiteral("SELECT count(*) FROM prompts WHERE content IN ('other writer', 'after the lock', 'while locked')")),
                 QStringList{QStringLiteral("2")});
        // Checks the database's integrity once the lock wait and the writes by both connections
        // are over.
        QCOMPARE(queryRows(path, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    }
};

QTEST_GUILESS_MAIN(TestMcpWire)
#include "test_mcp_wire.moc"
