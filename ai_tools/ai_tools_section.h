#pragma once

#include "ai_tools/ai_tools_providers.h"
#include "ai_tools/mcp_clients.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace corvane {

class ActionButton;

// The line shown after "Add to <client>" ends with this result.
QString aiToolsAddMessage(McpAddResult result, const QString &label);

// The "AI tools" section of Settings: header with the "Experimental" badge, the status line,
// and, when the server is in this build, one "Add to" button per client, "Copy Claude Code
// command" and "Copy config", with the section's message line under them. The message line
// lives as long as the section (Settings keeps it while shown). UI thread only.
class AiToolsSection : public QWidget {
    Q_OBJECT
public:
    // Puts text on the clipboard; the app passes the clipboard service.
    using CopyText = std::function<void(const QString &)>;

    AiToolsSection(AiToolsProviders &providers, CopyText copy, QWidget *parent = nullptr);

    // None while no message is shown.
    std::optional<QString> message() const { return m_message; }
    QString statusText() const;
    // The action buttons in their order; empty without a server.
    const QList<ActionButton *> &actionButtons() const { return m_buttons; }

signals:
    // An "Add to" run has ended and its message is shown (tests wait for it).
    void addFinished(McpAddResult result);

protected:
    void changeEvent(QEvent *event) override;

private:
    void addTo(McpClient client);
    void copy(const QString &text, const QString &message);
    void setMessage(std::optional<QString> message);
    void applyColors();

    AiToolsProviders &m_providers;
    CopyText m_copy;
    QLabel *m_title;
    QLabel *m_badge;
    QLabel *m_status;
    QLabel *m_messageLabel;
    QList<ActionButton *> m_buttons;
    std::optional<QString> m_message;
    bool m_applying = false;
};

} // namespace corvane
