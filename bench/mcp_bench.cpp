// Prompt server benchmark: prints "name=value" lines.
//
//   mcp_start_to_first_answer_ms   from starting corvane-mcp to its answer to "initialize"
//                                  read back by the client (median of 15 starts)
//   mcp_start_to_first_answer_p95_ms   the 95th percentile of those starts
//   mcp_start_to_first_answer_cpu_ms   the server's own CPU time up to that answer (median)
//   mcp_first_search_100k_ms       the first search over a 100,000-prompt library: the server
//                                  reads the whole library once
//   mcp_search_100k_p50_ms / mcp_search_100k_p95_ms
//                                  one search_prompts call (limit 10) over 100,000 prompts as a
//                                  client sees it: request written to answer read, 300 queries
//                                  a person might type
//   mcp_first_search_100k_cpu_ms, mcp_search_100k_cpu_{p50,p95}_ms
//                                  the same in the server's CPU time, which a machine shared with
//                                  other work inflates less than wall time
// The library is generated (realistic length mix) into a temporary home, or into
// $CORVANE_MCP_BENCH_HOME, where a later run reuses it.
#include "library/app_database.h"
#include "prompt_generator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace corvane;
using namespace corvane::testing;
using Json = nlohmann::ordered_json;

namespace {

void print(const char *name, double value)
{
    std::printf("%s=%.2f\n", name, value);
    std::fflush(stdout);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void createLibrary(const QString &path, int count)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The store makes the schema.
        AppDatabase database(path);
        bool done = false;
        auto task = [&]() -> QCoro::Task<void> {
            co_await database.getAllFolders();
            done = true;
        }();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        database.close();
    }
    const QDateTime now = QDateTime::currentDateTime();
    LibraryShape shape;
    shape.prompts = count;
    const QList<Prompt> prompts = generatePrompts(shape, now);
    sqlite3 *db = nullptr;
    check(db, sqlite3_open(QFile::encodeName(path).constData(), &db));
    check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    for (const Folder &folder : generateFolders(shape.folders, now)) {
        const std::string sql = "INSERT INTO folders (id, name, created_at) VALUES (" + std::to_string(folder.id()) + ", '"
            + folder.name().toStdString() + "', " + std::to_string(folder.createdAt().toSecsSinceEpoch()) + ")";
        check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
    }
    sqlite3_stmt *insert = nullptr;
    check(db, sqlite3_prepare_v2(db,
                                 "INSERT INTO prompts (title, content, created_at, updated_at, last_used_at, usage_count, "
                                 "folder_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                 -1, &insert, nullptr));
    for (const Prompt &prompt : prompts) {
        const QByteArray title = prompt.title().toUtf8();
        const QByteArray content = prompt.content().toUtf8();
        sqlite3_bind_text(insert, 1, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, content.constData(), int(content.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, prompt.createdAt().toSecsSinceEpoch());
        sqlite3_bind_int64(insert, 4, prompt.updatedAt().toSecsSinceEpoch());
        sqlite3_bind_int64(insert, 5, prompt.lastUsedAt().toSecsSinceEpoch());
        sqlite3_bind_int64(insert, 6, prompt.usageCount());
        if (prompt.folderId())
            sqlite3_bind_int64(insert, 7, *prompt.folderId());
        else
            sqlite3_bind_null(insert, 7);
        check(db, sqlite3_step(insert));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    check(db, sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr));
    sqlite3_close(db);
}

class Server {
public:
    Server(const QString &home, const QString &program)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home);
        m_process.setProcessEnvironment(environment);
        m_process.start(program, {});
    }
    ~Server()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    // CPU time the server has run so far, from the scheduler's count (ns resolution); the
    // server is one thread. A machine shared with other work inflates wall time, not this.
    double cpuMs() const
    {
        QFile stat(QStringLiteral("/proc/%1/schedstat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        return stat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    QByteArray answer()
    {
        QDeadlineTimer deadline(60000);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired())
                throw std::runtime_error("corvane-mcp did not answer");
            m_process.waitForReadyRead(100);
        }
        return m_process.readLine();
    }

private:
    QProcess m_process;
};

const QByteArray kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-mcp");
    // CORVANE_MCP_BENCH_HOME keeps the generated library there for later runs (profiling).
    QTemporaryDir dir;
    const QString kept = qEnvironmentVariable("CORVANE_MCP_BENCH_HOME");
    const QString home = kept.isEmpty() ? dir.path() : kept;
    const QString library = home + QStringLiteral("/.local/share/corvane/corvane.db");
    if (kept.isEmpty() || !QFileInfo::exists(library))
        createLibrary(library, 100000);

    std::vector<double> starts;
    std::vector<double> startCpu;
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer timer;
        timer.start();
        Server server(home, program);
        server.send(kInitialize);
        server.answer();
        starts.push_back(double(timer.nsecsElapsed()) / 1e6);
        startCpu.push_back(server.cpuMs());
    }
    print("mcp_start_to_first_answer_ms", percentile(starts, 0.5));
    print("mcp_start_to_first_answer_p95_ms", percentile(starts, 0.95));
    print("mcp_start_to_first_answer_cpu_ms", percentile(startCpu, 0.5));

    Server server(home, program);
    server.send(kInitialize);
    server.answer();
    server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    auto search = [&](int id, const QString &query) {
        const Json request{{"jsonrpc", "2.0"},
                           {"id", id},
                           {"method", "tools/call"},
                           {"params", Json{{"name", "search_prompts"}, {"arguments", Json{{"query", query.toStdString()}}}}}};
        const double cpuBefore = server.cpuMs();
        QElapsedTimer timer;
        timer.start();
        server.send(QByteArray::fromStdString(request.dump()));
        const QByteArray answer = server.answer();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!answer.contains("\"structuredContent\""))
            throw std::runtime_error("search failed: " + answer.left(300).toStdString());
        return std::pair{ms, server.cpuMs() - cpuBefore};
    };
    const auto [firstMs, firstCpuMs] = search(1, sampleQuery(1));
    print("mcp_first_search_100k_ms", firstMs);
    print("mcp_first_search_100k_cpu_ms", firstCpuMs);
    std::vector<double> times;
    std::vector<double> cpu;
    for (int i = 0; i < 300; ++i) {
        const auto [ms, cpuMs] = search(i + 2, sampleQuery(quint32(i + 2)));
        times.push_back(ms);
        cpu.push_back(cpuMs);
    }
    print("mcp_search_100k_p50_ms", percentile(times, 0.5));
    print("mcp_search_100k_p95_ms", percentile(times, 0.95));
    print("mcp_search_100k_cpu_p50_ms", percentile(cpu, 0.5));
    print("mcp_search_100k_cpu_p95_ms", percentile(cpu, 0.95));
    return 0;
}
