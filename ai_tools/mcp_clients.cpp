#include "ai_tools/mcp_clients.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QRegularExpression>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

using Json = nlohmann::ordered_json;

const char *const kTempSuffix = ".corvane.tmp";
const std::string kBom = "\xEF\xBB\xBF";

// A file-system step failed; the add reports `failed`.
struct FileError {};
// The file's text is not something we may edit; the add reports `unreadable`.
struct Unreadable {};

std::string nativePath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileError{};
        }
        if (got == 0)
            return text;
        text.append(buffer, std::size_t(got));
    }
}

void writeAll(int fd, const std::string &text)
{
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw FileError{};
        }
        data += written;
        left -= std::size_t(written);
    }
}

bool isBlank(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// The temporary file beside the configuration, opened and locked by this writer alone. Two
// writers (two app windows, a second instance) take turns: each reads the file only once it
// holds the lock, so neither's change is lost and neither renames a half-written file of the
// other's. The lock lives on the temporary file itself; a writer that locks a file another
// writer has since renamed away (or removed) notices by its inode and starts again.
class LockedTemp {
public:
    explicit LockedTemp(std::string path) : m_path(std::move(path))
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                throw FileError{};
            int rc;
            do {
                rc = ::flock(fd, LOCK_EX);
            } while (rc != 0 && errno == EINTR);
            struct stat held {};
            struct stat named {};
            if (rc == 0 && ::fstat(fd, &held) == 0 && ::lstat(m_path.c_str(), &named) == 0
                && held.st_dev == named.st_dev && held.st_ino == named.st_ino && S_ISREG(held.st_mode)) {
                m_fd = fd;
                return;
            }
            ::close(fd);
            if (rc != 0)
                throw FileError{};
        }
        throw FileError{};
    }
    ~LockedTemp()
    {
        if (m_fd >= 0) {
            if (!m_renamed)
                ::unlink(m_path.c_str());
            ::close(m_fd);
        }
    }
    LockedTemp(const LockedTemp &) = delete;
    LockedTemp &operator=(const LockedTemp &) = delete;

    // Writes the whole text with the given mode, flushed to disk, and renames it to target.
    void replace(const std::string &target, const std::string &text, mode_t mode)
    {
        if (::ftruncate(m_fd, 0) != 0)
            throw FileError{};
        writeAll(m_fd, text);
        if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0)
            throw FileError{};
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            throw FileError{};
        m_renamed = true;
        // The rename itself on disk, so the new name survives a power loss.
        const std::string folder = QFileInfo(QFile::decodeName(target.c_str())).absolutePath().toStdString();
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

McpAddResult addTo(const QString &configPath, const QString &serverPath)
{
    // A client that is not installed has no folder for its configuration; nothing is created.
    if (!QFileInfo(QFileInfo(configPath).absolutePath()).isDir())
        return McpAddResult::notInstalled;

    QString targetPath = configPath;
    const QFileInfo link(configPath);
    if (link.isSymLink()) {
        targetPath = link.canonicalFilePath();
        if (targetPath.isEmpty())
            throw FileError{}; // a dangling link: no file we could safely write
    }
    const std::string target = nativePath(targetPath);

    LockedTemp temp(target + kTempSuffix);

    std::string text;
    mode_t mode = 0600;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            throw FileError{};
        // Write permission taken away is the user saying "leave this file alone"; root would
        // be let through by access() alone.
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
            throw FileError{};
        mode = info.st_mode & 07777;
        const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw FileError{};
        try {
            text = readAll(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    } else if (errno != ENOENT) {
        throw FileError{};
    }

    const bool hadBom = text.compare(0, kBom.size(), kBom) == 0;
    Json root = Json::object();
    if (!isBlank(hadBom ? text.substr(kBom.size()) : text)) {
        root = Json::parse(hadBom ? text.substr(kBom.size()) : text, nullptr, /*allow_exceptions=*/false);
        if (root.is_discarded() || !root.is_object())
            throw Unreadable{};
    }
    Json servers = Json::object();
    if (const auto it = root.find("mcpServers"); it != root.end() && !it->is_null()) {
        if (!it->is_object())
            throw Unreadable{};
        servers = *it;
    }
    const std::string key = McpClients::serverKey.toStdString();
    const Json entry = McpClients::entry(serverPath);
    if (const auto it = servers.find(key); it != servers.end() && it->is_object()) {
        const auto command = it->find("command");
        if (command != it->end() && *command == entry["command"])
            return McpAddResult::alreadyAdded;
    }
    // Assigning an existing key keeps its place; a new key goes last.
    servers[key] = entry;
    root["mcpServers"] = std::move(servers);

    std::string out = (hadBom ? kBom : std::string()) + root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    temp.replace(target, out, mode);
    return McpAddResult::added;
}

// Characters a POSIX shell takes literally in a word.
bool isPlainPathText(const QString &path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+,:@%=-]+$"));
    return plain.match(path).hasMatch();
}

} // namespace

const QString McpClients::serverKey = QStringLiteral("corvane");

QList<McpClient> allMcpClients()
{
    return {McpClient::claudeDesktop, McpClient::cursor};
}

QString mcpClientLabel(McpClient client)
{
    switch (client) {
    case McpClient::claudeDesktop:
        return QStringLiteral("Claude Desktop");
    case McpClient::cursor:
        return QStringLiteral("Cursor");
    }
    return {};
}

std::optional<QString> mcpClientConfigPath(McpClient client, const QHash<QString, QString> &environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    switch (client) {
    case McpClient::claudeDesktop: {
        // A relative XDG_CONFIG_HOME is invalid by its own rules and is ignored.
        QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
        if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
            if (home.isEmpty())
                return std::nullopt;
            config = home + QStringLiteral("/.config");
        }
        return config + QStringLiteral("/Claude/claude_desktop_config.json");
    }
    case McpClient::cursor:
        if (home.isEmpty())
            return std::nullopt;
        return home + QStringLiteral("/.cursor/mcp.json");
    }
    return std::nullopt;
}

std::optional<QString> McpClients::bundledServerPath(const QString &executablePath)
{
    const QString candidate = QFileInfo(executablePath).absolutePath() + QStringLiteral("/corvane-mcp");
    const QFileInfo info(candidate);
    if (!info.isFile() || !info.isExecutable())
        return std::nullopt;
    return candidate;
}

nlohmann::ordered_json McpClients::entry(const QString &serverPath)
{
    return Json{{"command", serverPath.toStdString()}, {"args", Json::array()}};
}

QString McpClients::configSnippet(const QString &serverPath)
{
    const Json snippet{{"mcpServers", Json{{serverKey.toStdString(), entry(serverPath)}}}};
    return QString::fromStdString(snippet.dump(2, ' ', false, Json::error_handler_t::replace));
}

QString McpClients::claudeCodeCommand(const QString &serverPath)
{
    QString path = serverPath;
    if (!isPlainPathText(serverPath)) {
        static const QRegularExpression needsSingle(QStringLiteral("[\"$`\\\\!\\n']"));
        if (!serverPath.contains(needsSingle)) {
            path = QLatin1Char('"') + serverPath + QLatin1Char('"');
        } else {
            // Inside single quotes nothing is special but the quote itself.
            path = QLatin1Char('\'') + QString(serverPath).replace(QLatin1Char('\''), QStringLiteral("'\\''"))
                + QLatin1Char('\'');
        }
    }
    return QStringLiteral("claude mcp add --scope user ") + serverKey + QStringLiteral(" -- ") + path;
}

McpAddResult McpClients::addNow(const QString &configPath, const QString &serverPath)
{
    try {
        return addTo(configPath, serverPath);
    } catch (const Unreadable &) {
        return McpAddResult::unreadable;
    } catch (const FileError &) {
        return McpAddResult::failed;
    } catch (const std::bad_alloc &) {
        // A configuration too large to hold in memory is not one we can rewrite.
        return McpAddResult::failed;
    }
}

QCoro::Task<McpAddResult> McpClients::add(QString configPath, QString serverPath)
{
    // File work (and a wait for another writer's lock) stays off the UI thread.
    QPromise<McpAddResult> promise;
    QFuture<McpAddResult> future = promise.future();
    promise.start();
    std::thread([promise = std::move(promise), configPath, serverPath]() mutable {
        promise.addResult(addNow(configPath, serverPath));
        promise.finish();
    }).detach();
    co_return co_await future;
}

} // namespace corvane
