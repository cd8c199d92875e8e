// bench_ui_rss: loads a model through the inference adapter and prints this (UI) process's
// resident memory before and after, with the helper's for contrast. The model lives in the
// `corvane-engine` helper, so the UI's figure should hardly move.
//
// usage: bench_ui_rss --model FILE [--engine PATH]
#include "inference/llama_engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace corvane;

namespace {

// VmRSS of /proc/<pid>/status in MB, or -1 when it cannot be read.
double residentMb(const QString &pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

QCoro::Task<int> measure(QString model)
{
    std::printf("ui_rss_before_load: %.1f MB\n", residentMb(QStringLiteral("self")));
    LlamaModelEngine engine;
    InstalledModel record;
    record.modelId = QFileInfo(model).baseName();
    record.installPath = model;
    record.bytes = QFileInfo(model).size();
    try {
        EngineHandle instance = co_await engine.load(record);
        std::printf("ui_rss_after_load: %.1f MB\n", residentMb(QStringLiteral("self")));
        std::printf("engine_rss_after_load: %.1f MB\n", residentMb(QString::number(instance->processId())));
        co_await engine.unload(instance);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_ui_rss: %s\n", e.what());
        co_return 1;
    }
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype modelAt = args.indexOf(QStringLiteral("--model"));
    if (modelAt < 0 || modelAt + 1 >= args.size()) {
        std::fprintf(stderr, "usage: bench_ui_rss --model FILE [--engine PATH]\n");
        return 2;
    }
    const qsizetype engineAt = args.indexOf(QStringLiteral("--engine"));
    if (engineAt >= 0 && engineAt + 1 < args.size())
        qputenv("CORVANE_ENGINE", args.at(engineAt + 1).toUtf8());

    const QString model = args.at(modelAt + 1);
    QTimer::singleShot(0, &app, [model] {
        [](QString model) -> QCoro::Task<void> {
            const int status = co_await measure(model);
            QCoreApplication::exit(status);
        }(model);
    });
    return app.exec();
}
