/*
 * Builds the "AI tools" section of Settings and runs its actions. The constructor lays out a
 * header, a status line that follows the status cell, and a hidden message line. Only when a
 * bundled server exists does it add a row of "Add to" buttons, one per client, and a row of two
 * copy buttons. Adding works out the server and config paths on the UI thread, then hands the file
 * edit to a detached coroutine. That coroutine reports through setMessage and addFinished only if
 * the widget still exists. Colors are reapplied on palette changes.
 */
#include "ai_tools/ai_tools_section.h"

#include "core/async.h"
#include "dialogs/controls/action_button.h"
#include "dialogs/controls/themed_label.h"
#include "settings/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace corvane {

namespace {

// Letter spacing is set only when nonzero, so otherwise the default font's spacing is kept.
QFont pixelFont(int pixelSize, QFont::Weight weight = QFont::Normal, qreal letterSpacing = 0)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

} // namespace

// Substitutes the client label into each result's line; for example, added with "Cursor" gives
// "Added. Restart Cursor to load Corvane." The empty return after the switch is reached only for a
// value outside the enum.
QString aiToolsAddMessage(McpAddResult result, const QString &label)
{
    switch (result) {
    case McpAddResult::added:
        return QStringLiteral("Added. Restart %1 to load Corvane.").arg(label);
    case McpAddResult::alreadyAdded:
        return QStringLiteral("%1 already has Corvane.").arg(label);
    case McpAddResult::notInstalled:
        return QStringLiteral("%1 isn't installed on this computer.").arg(label);
    case McpAddResult::unreadable:
        return QStringLiteral("Couldn't read %1's config, so it was left alone. Use Copy config and add it by hand.")
            .arg(label);
    case McpAddResult::failed:
        return QStringLiteral("Couldn't write %1's config.").arg(label);
    }
    return {};
}

AiToolsSection::AiToolsSection(AiToolsProviders &providers, CopyText copy, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_copy(std::move(copy))
{
    setObjectName(QStringLiteral("aiToolsSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = new QLabel(QStringLiteral("AI tools"), this);
    m_title->setObjectName(QStringLiteral("aiToolsTitle"));
    m_title->setFont(pixelFont(11, QFont::DemiBold, 0.5));
    m_badge = new QLabel(QStringLiteral("Experimental"), this);
    m_badge->setObjectName(QStringLiteral("aiToolsBadge"));
    m_badge->setFont(pixelFont(10, QFont::Medium));
    m_badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addWidget(m_badge, 0, Qt::AlignVCenter);
    header->addStretch(1);
    layout->addLayout(header);

    m_status = new QLabel(statusText(), this);
    m_status->setObjectName(QStringLiteral("aiToolsStatus"));
    m_status->setFont(pixelFont(13));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    // The server path is read once, at construction; without it no buttons are made and
    // actionButtons() stays empty.
    if (m_providers.mcpServerPathProvider().get()) {
        // Two rows, adding and copying: side by side the four buttons are wider than the window,
        // and the whole Settings page would then be cut off at its right edge.
        auto *addRow = new QHBoxLayout;
        addRow->setSpacing(8);
        for (McpClient client : allMcpClients()) {
            auto *button = new ActionButton(std::nullopt, QStringLiteral("Add to ") + mcpClientLabel(client),
                                            ActionButton::Kind::secondary, this);
            // The client is captured by value, so each button adds to its own client.
            connect(button, &QAbstractButton::clicked, this, [this, client] { addTo(client); });
            m_buttons.append(button);
            addRow->addWidget(button);
        }
        addRow->addStretch(1);
        layout->addLayout(addRow);
        auto *copyRow = new QHBoxLayout;
        copyRow->setSpacing(8);
        auto *command = new ActionButton(Icon::copy, QStringLiteral("Copy Claude Code command"),
                                         ActionButton::Kind::secondary, this);
        connect(command, &QAbstractButton::clicked, this, [this] {
            // The path is read again at click time; if it has become none, the click does nothing
            // and shows no message.
            if (const auto &path = m_providers.mcpServerPathProvider().get())
                this->copy(McpClients::claudeCodeCommand(*path), QStringLiteral("Copied. Run it in a terminal."));
        });
        m_buttons.append(command);
        copyRow->addWidget(command);
        auto *config = new ActionButton(Icon::copy, QStringLiteral("Copy config"), ActionButton::Kind::secondary, this);
        connect(config, &QAbstractButton::clicked, this, [this] {
            if (const auto &path = m_providers.mcpServerPathProvider().get())
                this->copy(McpClients::configSnippet(*path), QStringLiteral("Copied. Paste it into your AI tool's MCP settings."));
        });
        m_buttons.append(config);
        copyRow->addWidget(config);
        copyRow->addStretch(1);
        layout->addLayout(copyRow);
    }

    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("aiToolsMessage"));
    m_messageLabel->setFont(pixelFont(12));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->hide();
    layout->addWidget(m_messageLabel);

    // The connection uses this widget as its context, so it ends when the section is destroyed.
    connect(&m_providers.aiToolsStatusProvider(), &Observable::changed, this,
            [this] { m_status->setText(statusText()); });
    applyColors();
}

QString AiToolsSection::statusText() const
{
    if (m_providers.aiToolsStatusProvider().get() == AiToolsStatus::notInThisBuild)
        return QStringLiteral("This build doesn't include the MCP server. Release builds do.");
    return QStringLiteral("On. Connected AI tools can find, use and save your prompts.");
}

void AiToolsSection::addTo(McpClient client)
{
    // Clears any earlier line first, so a stale result is not shown while this run is pending.
    setMessage(std::nullopt);
    const QString label = mcpClientLabel(client);
    const std::optional<QString> server = m_providers.mcpServerPathProvider().get();
    const std::optional<QString> config = mcpClientConfigPath(client, m_providers.mcpEnvironmentProvider().get());
    // A missing server or config path (for example, an empty HOME) fails at once but still emits
    // addFinished, so anyone waiting sees an end.
    if (!server || !config) {
        setMessage(aiToolsAddMessage(McpAddResult::failed, label));
        emit addFinished(McpAddResult::failed);
        return;
    }
    // The file work runs on a worker; a section closed by then is not told.
    startDetached([](QPointer<AiToolsSection> self, QString configPath, QString serverPath,
                     QString label) -> QCoro::Task<void> {
        const McpAddResult result = co_await McpClients::add(configPath, serverPath);
        if (!self)
            co_return;
        self->setMessage(aiToolsAddMessage(result, label));
        emit self->addFinished(result);
    }(QPointer<AiToolsSection>(this), *config, *server, label));
}

void AiToolsSection::copy(const QString &text, const QString &message)
{
    setMessage(std::nullopt);
    // An empty CopyText skips the clipboard, yet the message is still shown.
    if (m_copy)
        m_copy(text);
    setMessage(message);
}

void AiToolsSection::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    m_messageLabel->setText(m_message.value_or(QString()));
    // Visibility follows has_value rather than the text, so an empty string still shows the label,
    // while none hides it.
    m_messageLabel->setVisible(m_message.has_value());
}

void AiToolsSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // m_applying keeps applyColors from running again for a palette change that arrives while it
    // is already setting style sheets.
    if (event->type() == QEvent::PaletteChange && !m_applying)
        applyColors();
}

void AiToolsSection::applyColors()
{
    m_applying = true;
    const ThemeColors &colors = currentColors();
    QColor badgeFill = colors.primary;
    // The badge fill is the primary color at 15% opacity behind text in the full primary color.
    badgeFill.setAlphaF(0.15);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.textTertiary)));
    m_badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 6px;")
                               .arg(cssColor(colors.primary), cssColor(badgeFill)));
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.textTertiary)));
    m_messageLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.textTertiary)));
    m_applying = false;
}

} // namespace corvane
