#pragma once

#include <QByteArray>
#include "test_paths.h"
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

#include <nlohmann/json.hpp>

// JSON values compared by their text (QCOMPARE's overloads do not accept them).
#define QCOMPARE_JSON(actual, expected) \
    QCOMPARE(QString::fromStdString((actual).dump()), QString::fromStdString((expected).dump()))

namespace corvane::testing {

using Json = nlohmann::ordered_json;

// corvane-mcp in a process of its own, driven line by line: what an AI client does, without a
// client library in between (for bytes no client would send).
class McpProcess {
public:
    // home: the HOME the server gets (its library is home/.local/share/corvane/corvane.db).
    explicit McpProcess(const QString &home)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start((corvane::test::binDir() + QStringLiteral("/corvane-mcp")), {});
        m_started = m_process.waitForStarted(30000);
    }
    ~McpProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool started() const { return m_started; }
    QProcess &process() { return m_process; }

    void sendRaw(const QByteArray &bytes)
    {
        m_process.write(bytes);
        m_process.waitForBytesWritten(30000);
    }

    // The next line the server writes; empty after the time limit.
    QByteArray readLine(int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        return m_process.readLine();
    }

    // Sends one line and reads the one answer it gets.
    Json exchange(const QByteArray &line, int timeoutMs = 30000)
    {
        sendRaw(line + '\n');
        const QByteArray answer = readLine(timeoutMs);
        if (answer.isEmpty())
            return Json();
        return Json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
    }

    Json request(const std::string &method, const Json &params = Json::object(), int timeoutMs = 30000)
    {
        const Json message{{"jsonrpc", "2.0"}, {"id", ++m_nextId}, {"method", method}, {"params", params}};
        return exchange(QByteArray::fromStdString(message.dump()), timeoutMs);
    }

    Json callTool(const std::string &name, const Json &arguments, int timeoutMs = 30000)
    {
        return request("tools/call", Json{{"name", name}, {"arguments", arguments}}, timeoutMs);
    }

    // True when the server still answers.
    bool alive()
    {
        const Json answer = request("ping");
        return answer.is_object() && answer.contains("result");
    }

private:
    QProcess m_process;
    bool m_started = false;
    int m_nextId = 0;
};

} // namespace corvane::testing
