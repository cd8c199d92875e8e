// Registering the prompt server with AI clients: their configuration paths, the snippet and
// command to copy, and the edits of real configuration files on disk, including under faults
// (malformed text, a read-only file, a directory in its place, a write cut short by the file
// size limit, two writers at once). A file we do not edit keeps every byte.

#include "ai_tools/mcp_clients.h"
#include "test_paths.h"

#include "support/tasks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

// JSON values compared by their text (QCOMPARE's overloads do not accept them).
#define QCOMPARE_JSON(actual, expected) \
    QCOMPARE(QString::fromStdString((actual).dump()), QString::fromStdString((expected).dump()))

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

const QString kServer = QStringLiteral("/opt/corvane/bin/corvane-mcp");
const QString kMissing = QStringLiteral("<missing>");

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : kMissing.toUtf8();
}

QByteArray dataBytes(const QString &name)
{
    return readBytes((corvane::test::dataDir() + QStringLiteral("/")) + name);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray freshFile(const QString &server)
{
    return QByteArray("{\n  \"mcpServers\": {\n    \"corvane\": {\n      \"command\": \"") + server.toUtf8()
        + "\",\n      \"args\": []\n    }\n  }\n}\n";
}

} // namespace

Q_DECLARE_METATYPE(McpAddResult)

class TestMcpClients : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void configPaths_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("path");
        const int claude = int(McpClient::claudeDesktop);
        const int cursor = int(McpClient::cursor);
        QTest::newRow("claude under HOME") << claude << QStringList{"HOME=/home/ann"}
                                           << "/home/ann/.config/Claude/claude_desktop_config.json";
        QTest::newRow("claude under XDG_CONFIG_HOME")
            << claude << QStringList{"HOME=/home/ann", "XDG_CONFIG_HOME=/cfg"} << "/cfg/Claude/claude_desktop_config.json";
        QTest::newRow("claude ignores a relative XDG_CONFIG_HOME")
            << claude << QStringList{"HOME=/home/ann", "XDG_CONFIG_HOME=cfg"}
            << "/home/ann/.config/Claude/claude_desktop_config.json";
        QTest::newRow("claude without HOME") << claude << QStringList{} << "";
        QTest::newRow("cursor under HOME") << cursor << QStringList{"HOME=/home/ann", "XDG_CONFIG_HOME=/cfg"}
                                           << "/home/ann/.cursor/mcp.json";
        QTest::newRow("cursor without HOME") << cursor << QStringList{"XDG_CONFIG_HOME=/cfg"} << "";
    }

    void configPaths()
    {
        QFETCH(int, client);
        QFETCH(QStringList, environment);
        QFETCH(QString, path);
        QHash<QString, QString> env;
        for (const QString &pair : environment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        const std::optional<QString> found = mcpClientConfigPath(McpClient(client), env);
        QCOMPARE(found.value_or(QString()), path);
    }

    void clientsInOrder()
    {
        QCOMPARE(allMcpClients(), (QList<McpClient>{McpClient::claudeDesktop, McpClient::cursor}));
        QCOMPARE(mcpClientLabel(McpClient::claudeDesktop), QStringLiteral("Claude Desktop"));
        QCOMPARE(mcpClientLabel(McpClient::cursor), QStringLiteral("Cursor"));
    }

    void bundledServerPath()
    {
        const QString folder = m_dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(folder));
        const QString app = folder + QStringLiteral("/corvane");
        QVERIFY(!McpClients::bundledServerPath(app));
        const QString server = folder + QStringLiteral("/corvane-mcp");
        writeBytes(server, "#!/bin/sh\n");
        QVERIFY(!McpClients::bundledServerPath(app)); // not executable
        QVERIFY(QFile::setPermissions(server, QFile::permissions(server) | QFile::ExeOwner));
        QCOMPARE(McpClients::bundledServerPath(app).value_or(QString()), server);
    }

    void snippet()
    {
        QCOMPARE(McpClients::configSnippet(QStringLiteral("/opt/my apps/corvane-mcp")),
                 QStringLiteral("{\n  \"mcpServers\": {\n    \"corvane\": {\n      \"command\": \"/opt/my apps/corvane-mcp\",\n"
                                "      \"args\": []\n    }\n  }\n}"));
        // JSON escapes in the path stay valid JSON.
        QCOMPARE(McpClients::configSnippet(QStringLiteral("/a\"b\\c")).count(QStringLiteral("\"/a\\\"b\\\\c\"")), 1);
    }

    void command_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("command");
        QTest::newRow("plain") << "/usr/bin/corvane-mcp" << "claude mcp add --scope user corvane -- /usr/bin/corvane-mcp";
        QTest::newRow("space") << "/opt/my apps/corvane-mcp"
                               << "claude mcp add --scope user corvane -- \"/opt/my apps/corvane-mcp\"";
        // Characters a shell would act on even inside double quotes: single quotes instead.
        QTest::newRow("dollar and backtick") << "/opt/$HOME/`x`/corvane-mcp"
                                             << "claude mcp add --scope user corvane -- '/opt/$HOME/`x`/corvane-mcp'";
        QTest::newRow("single quote") << "/opt/it's/corvane-mcp"
                                      << "claude mcp add --scope user corvane -- '/opt/it'\\''s/corvane-mcp'";
        QTest::newRow("semicolon") << "/tmp/a;rm/corvane-mcp" << "claude mcp add --scope user corvane -- \"/tmp/a;rm/corvane-mcp\"";
    }

    void command()
    {
        QFETCH(QString, path);
        QFETCH(QString, command);
        QCOMPARE(McpClients::claudeCodeCommand(path), command);
    }

    // What an add does to a file, from a fixture or inline bytes (kMissing: no file).
    void add_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<McpAddResult>("result");
        QTest::addColumn<QByteArray>("after");
        const QByteArray fresh = freshFile(kServer);
        QTest::newRow("no file") << kMissing.toUtf8() << McpAddResult::added << fresh;
        QTest::newRow("empty file") << QByteArray() << McpAddResult::added << fresh;
        QTest::newRow("blank file") << QByteArray(" \n\t \n") << McpAddResult::added << fresh;
        QTest::newRow("mcpServers null") << QByteArray("{\"mcpServers\": null}") << McpAddResult::added << fresh;
        QTest::newRow("other servers and keys kept in order")
            << dataBytes(QStringLiteral("other_servers.json")) << McpAddResult::added
            << dataBytes(QStringLiteral("other_servers.expected.json"));
        QTest::newRow("entry for another path replaced in place")
            << dataBytes(QStringLiteral("old_corvane_entry.json")) << McpAddResult::added
            << dataBytes(QStringLiteral("old_corvane_entry.expected.json"));
        QTest::newRow("byte order mark kept") << QByteArray("\xEF\xBB\xBF{}") << McpAddResult::added
                                              << QByteArray("\xEF\xBB\xBF") + fresh;
        QTest::newRow("already there, other text untouched")
            << QByteArray("{\"mcpServers\":{\"corvane\":{\"command\":\"") + kServer.toUtf8() + "\",\"args\":[\"--mine\"]}}}"
            << McpAddResult::alreadyAdded << QByteArray();
        for (const char *name : {"malformed.json", "top_level_array.json", "servers_not_object.json", "with_comment.json"})
            QTest::newRow(name) << dataBytes(QString::fromLatin1(name)) << McpAddResult::unreadable << QByteArray();
        QTest::newRow("a string") << QByteArray("\"mcpServers\"") << McpAddResult::unreadable << QByteArray();
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\": \"\xff\"}") << McpAddResult::unreadable << QByteArray();
    }

    void add()
    {
        QFETCH(QByteArray, before);
        QFETCH(McpAddResult, result);
        QFETCH(QByteArray, after);
        const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/mcp.json");
        if (before != kMissing.toUtf8())
            writeBytes(path, before);
        QCOMPARE(testing::awaitTask(McpClients::add(path, kServer)), result);
        QCOMPARE(readBytes(path), after.isEmpty() && result != McpAddResult::added ? before : after);
        // Nothing else is left in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mcp.json")});
        if (result == McpAddResult::added) {
            const QByteArray written = readBytes(path);
            QCOMPARE(McpClients::addNow(path, kServer), McpAddResult::alreadyAdded);
            QCOMPARE(readBytes(path), written);
        }
    }

    void noConfigFolderMeansNotInstalled()
    {
        const QString folder = m_dir.filePath(QStringLiteral("no-client/.cursor"));
        QCOMPARE(McpClients::addNow(folder + QStringLiteral("/mcp.json"), kServer), McpAddResult::notInstalled);
        QVERIFY(!QFileInfo::exists(folder));
    }

    void modeKept()
    {
        const QString folder = m_dir.filePath(QStringLiteral("mode"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/mcp.json");
        writeBytes(path, "{}");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        QCOMPARE(McpClients::addNow(path, kServer), McpAddResult::added);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));

        // A new file is the user's alone.
        const QString fresh = folder + QStringLiteral("/new.json");
        QCOMPARE(McpClients::addNow(fresh, kServer), McpAddResult::added);
        QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    }

    // A dotfile kept elsewhere and linked in: the link stays, its target gets the entry.
    void symlinkFollowed()
    {
        const QString folder = m_dir.filePath(QStringLiteral("link"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/dotfiles")));
        const QString target = folder + QStringLiteral("/dotfiles/mcp.json");
        writeBytes(target, "{}");
        const QString link = folder + QStringLiteral("/mcp.json");
        QVERIFY(QFile::link(target, link));
        QCOMPARE(McpClients::addNow(link, kServer), McpAddResult::added);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readBytes(target), freshFile(kServer));
    }

    void fileSystemFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("read-only file") << "read-only";
        QTest::newRow("directory in its place") << "directory";
        QTest::newRow("dangling link") << "dangling";
    }

    void fileSystemFaults()
    {
        QFETCH(QString, fault);
        const QString folder = m_dir.filePath(QStringLiteral("fault-") + fault);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/mcp.json");
        const QByteArray original = dataBytes(QStringLiteral("other_servers.json"));
        if (fault == QLatin1String("read-only")) {
            writeBytes(path, original);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        } else if (fault == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        } else {
            QVERIFY(QFile::link(folder + QStringLiteral("/gone.json"), path));
        }
        QCOMPARE(McpClients::addNow(path, kServer), McpAddResult::failed);
        if (fault == QLatin1String("read-only"))
            QCOMPARE(readBytes(path), original);
        if (fault == QLatin1String("directory"))
            QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
        QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        QCOMPARE(left, QStringList{QStringLiteral("mcp.json")});
    }

    // The disk fills while the new text is written (a file size limit smaller than it): the
    // user's file keeps every byte.
    void writeCutShort()
    {
        const QString folder = m_dir.filePath(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/mcp.json");
        const QByteArray original = dataBytes(QStringLiteral("other_servers.json"));
        writeBytes(path, original);
        QProcess tool;
        tool.start((corvane::test::binDir() + QStringLiteral("/mcp_add_tool")),
                   {path, kServer, QString::number(original.size() + 20)});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(tool.readAllStandardOutput().trimmed(), QByteArray("failed"));
        QCOMPARE(readBytes(path), original);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mcp.json")});
    }

    // Two writers at the same moment, many times over: the file is always whole, keeps the
    // user's servers, and holds one of the two entries.
    void twoWritersAtOnce()
    {
        const QString folder = m_dir.filePath(QStringLiteral("race"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/mcp.json");
        const QByteArray original = dataBytes(QStringLiteral("other_servers.json"));
        for (int round = 0; round < 20; ++round) {
            writeBytes(path, original);
            QProcess first;
            QProcess second;
            first.start((corvane::test::binDir() + QStringLiteral("/mcp_add_tool")), {path, QStringLiteral("/one/corvane-mcp")});
            second.start((corvane::test::binDir() + QStringLiteral("/mcp_add_tool")), {path, QStringLiteral("/two/corvane-mcp")});
            QVERIFY(first.waitForFinished(60000));
            QVERIFY(second.waitForFinished(60000));
            QCOMPARE(first.readAllStandardOutput().trimmed(), QByteArray("added"));
            QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("added"));
            const QByteArray text = readBytes(path);
            const auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
            QVERIFY2(!json.is_discarded(), text.constData());
            const std::string command = json["mcpServers"]["corvane"]["command"].get<std::string>();
            QVERIFY(command == "/one/corvane-mcp" || command == "/two/corvane-mcp");
            QCOMPARE_JSON(json["mcpServers"]["zeta"]["env"]["TOKEN"], nlohmann::ordered_json("abc"));
            QCOMPARE_JSON(json["window"]["ratio"], nlohmann::ordered_json(1.5));
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mcp.json")});
        }
    }
};

QTEST_GUILESS_MAIN(TestMcpClients)
#include "test_mcp_clients.moc"
