#pragma once

#include "ai_tools/mcp_clients.h"
#include "core/observable.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

using McpEnvironment = QHash<QString, QString>;

// The AI tools' observable values. UI thread only.
class AiToolsProviders : public QObject {
    Q_OBJECT
public:
    // executablePath: the running program (QCoreApplication::applicationFilePath() in the app);
    // environment: the process environment (tests give their own).
    AiToolsProviders(QString executablePath, McpEnvironment environment, QObject *parent = nullptr);
    // The running program and the process environment.
    explicit AiToolsProviders(QObject *parent = nullptr);
    ~AiToolsProviders() override;

    // The environment the clients' configuration paths are found from.
    Cell<McpEnvironment> &mcpEnvironmentProvider();
    // corvane-mcp beside the running program, or none; looked for once.
    Cell<std::optional<QString>> &mcpServerPathProvider();
    // notInThisBuild without a server, otherwise on.
    Cell<AiToolsStatus> &aiToolsStatusProvider();

private:
    QString m_executablePath;
    std::unique_ptr<Cell<McpEnvironment>> m_environment;
    std::unique_ptr<Cell<std::optional<QString>>> m_serverPath;
    std::unique_ptr<Cell<AiToolsStatus>> m_status;
};

} // namespace corvane
