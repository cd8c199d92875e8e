// The "AI tools" section of Settings, driven as a user would: which controls a build with and
// without the server shows, what each "Add to" run says, the copies, and a section closed while
// its add is still running.

#include "ai_tools/ai_tools_section.h"
#include "dialogs/controls/action_button.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

// Declared, and registered in initTestCase, so QSignalSpy can hold addFinished's argument in a
// QVariant and value<McpAddResult>() can read it back.
Q_DECLARE_METATYPE(McpAddResult)

class TestAiToolsSection : public QObject {
    Q_OBJECT

private:
    // Each test works in its own folder or HOME inside this directory, so no test sees another's
    // files.
    QTemporaryDir m_dir;
    QString m_withServer;    // an executable beside which corvane-mcp exists
    QString m_withoutServer; // and one without

    // Button texts in the order actionButtons() gives them, which is the order the tests index by.
    QStringList labels(const AiToolsSection &section)
    {
        QStringList result;
        for (ActionButton *button : section.actionButtons())
            result.append(button->text());
        return result;
    }

    // Empty both when the label is missing and when it is hidden, so "no message" is an empty
    // string.
    QString shownMessage(const AiToolsSection &section)
    {
        const auto *label = section.findChild<QLabel *>(QStringLiteral("aiToolsMessage"));
        return label && !label->isHidden() ? label->text() : QString();
    }

    // Clicks the button and waits for the add it starts.
    McpAddResult clickAdd(AiToolsSection &section, int index)
    {
        // The spy exists before the click, so an emission during the click is caught and the wait
        // is skipped. On timeout McpAddResult(-1) matches no expected result, so the QCOMPARE
        // fails.
        QSignalSpy finished(&section, &AiToolsSection::addFinished);
        QTest::mouseClick(section.actionButtons().at(index), Qt::LeftButton);
        if (finished.isEmpty() && !finished.wait(30000))
            return McpAddResult(-1);
        return finished.first().first().value<McpAddResult>();
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<McpAddResult>();
        // release/bin gets an executable corvane-mcp beside corvane and dev/bin none, giving one
        // executable path with a server and one without.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("release/bin"))));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("dev/bin"))));
        m_withServer = m_dir.filePath(QStringLiteral("release/bin/corvane"));
        m_withoutServer = m_dir.filePath(QStringLiteral("dev/bin/corvane"));
        QFile server(m_dir.filePath(QStringLiteral("release/bin/corvane-mcp")));
        QVERIFY(server.open(QIODevice::WriteOnly));
        server.write("#!/bin/sh\n");
        server.close();
        // Without the owner's execute bit the server does not count as bundled, as
        // bundledServerPath's test shows.
        QVERIFY(server.setPermissions(server.permissions() | QFile::ExeOwner));
    }

    void withoutServerOnlyTheStatus()
    {
        // The providers read HOME from this map rather than from the process environment.
        AiToolsProviders providers(m_withoutServer, {{QStringLiteral("HOME"), m_dir.path()}});
        AiToolsSection section(providers, {});
        QCOMPARE(providers.aiToolsStatusProvider().get(), AiToolsStatus::notInThisBuild);
        QCOMPARE(section.statusText(), QStringLiteral("This build doesn't include the MCP server. Release builds do."));
        QVERIFY(section.actionButtons().isEmpty());
        QCOMPARE(section.findChild<QLabel *>(QStringLiteral("aiToolsBadge"))->text(), QStringLiteral("Experimental"));
    }

    void addToEachClient()
    {
        const QString home = m_dir.filePath(QStringLiteral("home"));
        // Only Claude's folder exists, so Cursor counts as not installed until its folder is made
        // below.
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/Claude")));
        AiToolsProviders providers(m_withServer, {{QStringLiteral("HOME"), home}});
        AiToolsSection section(providers, {});
        // Sized and shown so the optional grab at the end has a laid-out widget.
        section.resize(640, 160);
        section.show();
        QCOMPARE(section.statusText(), QStringLiteral("On. Connected AI tools can find, use and save your prompts."));
        QCOMPARE(labels(section), (QStringList{QStringLiteral("Add to Claude Desktop"), QStringLiteral("Add to Cursor"),
                                               QStringLiteral("Copy Claude Code command"), QStringLiteral("Copy config")}));
        QCOMPARE(shownMessage(section), QString());

        QCOMPARE(clickAdd(section, 0), McpAddResult::added);
        QCOMPARE(shownMessage(section), QStringLiteral("Added. Restart Claude Desktop to load Corvane."));
        const QString config = home + QStringLiteral("/.config/Claude/claude_desktop_config.json");
        QVERIFY(QFile::exists(config));
        QFile written(config);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The entry names the server beside the executable: the executable path plus "-mcp".
        QVERIFY(written.readAll().contains(m_withServer.toUtf8() + "-mcp"));

        QCOMPARE(clickAdd(section, 0), McpAddResult::alreadyAdded);
        QCOMPARE(shownMessage(section), QStringLiteral("Claude Desktop already has Corvane."));

        QCOMPARE(clickAdd(section, 1), McpAddResult::notInstalled);
        QCOMPARE(shownMessage(section), QStringLiteral("Cursor isn't installed on this computer."));
        // A client that is not installed gets no folder created for it.
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.cursor")));

        QVERIFY(QDir().mkpath(home + QStringLiteral("/.cursor")));
        QFile broken(home + QStringLiteral("/.cursor/mcp.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // Text that is not JSON makes the add report unreadable and leave the file as it was.
        broken.write("{ not json");
        broken.close();
        QCOMPARE(clickAdd(section, 1), McpAddResult::unreadable);
        QCOMPARE(shownMessage(section),
                 QStringLiteral("Couldn't read Cursor's config, so it was left alone. Use Copy config and add it by hand."));

        const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            section.grab().save(dir + QStringLiteral("/ai-tools-section.png"));
    }

    void withoutHomeAddFails()
    {
        // With no HOME there is no config path, so adding to Cursor (index 1) fails.
        AiToolsProviders providers(m_withServer, {});
        AiToolsSection section(providers, {});
        QCOMPARE(clickAdd(section, 1), McpAddResult::failed);
        QCOMPARE(shownMessage(section), QStringLiteral("Couldn't write Cursor's config."));
    }

    void copies()
    {
        QStringList copied;
        AiToolsProviders providers(m_withServer, {{QStringLiteral("HOME"), m_dir.path()}});
        // The callback stands where the clipboard would be and records each copied text.
        AiToolsSection section(providers, [&](const QString &text) { copied.append(text); });
        const QString server = m_withServer + QStringLiteral("-mcp");
        // The copy buttons run no add, so the result is checked right after the click.
        QTest::mouseClick(section.actionButtons().at(2), Qt::LeftButton);
        QCOMPARE(copied, QStringList{McpClients::claudeCodeCommand(server)});
        QCOMPARE(shownMessage(section), QStringLiteral("Copied. Run it in a terminal."));
        QTest::mouseClick(section.actionButtons().at(3), Qt::LeftButton);
        QCOMPARE(copied.last(), McpClients::configSnippet(server));
        QCOMPARE(shownMessage(section), QStringLiteral("Copied. Paste it into your AI tool's MCP settings."));
    }

    // Settings closed before the file work ends: the late result is dropped, nothing crashes,
    // and the file is still written.
    void closedWhileAdding()
    {
        const QString home = m_dir.filePath(QStringLiteral("closing"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.cursor")));
        AiToolsProviders providers(m_withServer, {{QStringLiteral("HOME"), home}});
        // On the heap so it can be deleted while its add is still running; .cursor exists so the
        // add goes ahead.
        auto *section = new AiToolsSection(providers, {});
        QTest::mouseClick(section->actionButtons().at(1), Qt::LeftButton);
        delete section;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home + QStringLiteral("/.cursor/mcp.json")), 30000);
        // Keeps the event loop running a little longer, so a late result aimed at the deleted
        // section gets its chance to arrive.
        QTest::qWait(100);
    }
};

// QTEST_MAIN creates a QApplication, which the widgets under test need.
QTEST_MAIN(TestAiToolsSection)
#include "test_ai_tools_section.moc"
