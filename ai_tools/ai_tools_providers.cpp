/*
 * Holds the AI tools' observable values for the UI. The environment cell is built in the
 * constructor, while the server-path and status cells are made on their first request and reused
 * after that. The status cell is derived from the server-path cell and is recomputed whenever that
 * cell reports a change. Callers must go through the accessors, because the two lazy members stay
 * null until then.
 */
#include "ai_tools/ai_tools_providers.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

namespace corvane {

namespace {

McpEnvironment processEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    McpEnvironment environment;
    for (const QString &key : system.keys())
        environment.insert(key, system.value(key));
    return environment;
}

} // namespace

AiToolsProviders::AiToolsProviders(QString executablePath, McpEnvironment environment, QObject *parent)
    : QObject(parent),
      m_executablePath(std::move(executablePath)),
      m_environment(std::make_unique<Cell<McpEnvironment>>(std::move(environment)))
{
}

// Delegates with the real executable path and a copy of the whole process environment, so both are
// taken once, at construction.
AiToolsProviders::AiToolsProviders(QObject *parent)
    : AiToolsProviders(QCoreApplication::applicationFilePath(), processEnvironment(), parent)
{
}

AiToolsProviders::~AiToolsProviders() = default;

Cell<McpEnvironment> &AiToolsProviders::mcpEnvironmentProvider()
{
    return *m_environment;
}

Cell<std::optional<QString>> &AiToolsProviders::mcpServerPathProvider()
{
    // The bundled server is probed only on the first call; a file that appears later is not
    // noticed unless the cell itself is set.
    if (!m_serverPath)
        m_serverPath = std::make_unique<Cell<std::optional<QString>>>(McpClients::bundledServerPath(m_executablePath));
    return *m_serverPath;
}

Cell<AiToolsStatus> &AiToolsProviders::aiToolsStatusProvider()
{
    if (!m_status) {
        auto status = [this] { return mcpServerPathProvider().get() ? AiToolsStatus::on : AiToolsStatus::notInThisBuild; };
        m_status = std::make_unique<Cell<AiToolsStatus>>(status());
        // The status cell is the connection's context, so the recomputation lives exactly as long
        // as that cell.
        connect(&mcpServerPathProvider(), &Observable::changed, m_status.get(),
                [this, status] { m_status->set(status()); });
    }
    return *m_status;
}

} // namespace corvane
