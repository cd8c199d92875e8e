// Times one verified model download through the real download service, and the longest stall
// of the UI thread while it runs (a 1 ms timer's largest gap).
//   bench_download MODELS_DIR URL BYTES SHA256
// Prints "name: value unit" lines.
#include "core/async.h"
#include "models/hardware.h"
#include "models/model_download_service.h"
#include "online/api_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

using namespace corvane;

// Needs exactly four arguments after the program name; otherwise it prints the usage and exits
// with 64.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: bench_download MODELS_DIR URL BYTES SHA256\n");
        return 64;
    }
    const QString modelsDir = args[1];
    ModelCatalogEntry entry;
    entry.id = QStringLiteral("bench");
    entry.bytes = args[3].toLongLong();
    entry.sha256 = args[4];
    entry.downloadUrl = QUrl(args[2]);

    ApiClient client;
    DefaultDiskInfo disk;
    DefaultModelDownloadService service(&client, &disk, [modelsDir]() -> std::optional<QString> { return modelsDir; });

    QElapsedTimer total;
    QElapsedTimer sinceLastByte;
    qint64 maxGapMs = 0;
    QElapsedTimer tick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    qint64 maxGapAtMs = 0;
    // Each tick measures the time since the previous one. With a 1 ms interval, a larger gap means
    // the UI thread was busy, and the largest gap is kept together with the total elapsed time at
    // which it ended.
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const qint64 gap = tick.restart();
        if (gap > maxGapMs) {
            maxGapMs = gap;
            maxGapAtMs = total.elapsed();
        }
    });

    int code = 1;
    total.start();
    auto handle = service.start(entry);
    // The tick timer starts only after service.start() returns, so time spent inside that call is
    // not counted as a stall.
    tick.start();
    ticker.start();
    QObject::connect(handle.get(), &DownloadHandle::events, &app, [&](const DownloadEvent &event) {
        // Timing starts at the first progress event with every byte received, so the verify figure
        // runs from the last byte to the terminal event.
        if (const auto *d = std::get_if<Downloading>(&event); d && d->received == d->total && !sinceLastByte.isValid())
            sinceLastByte.start();
        // Only a terminal event stops the run; code stays 1 unless the download completed.
        if (isTerminal(event)) {
            ticker.stop();
            const double seconds = double(total.nsecsElapsed()) / 1e9;
            QTextStream out(stdout);
            if (std::holds_alternative<Completed>(event)) {
                out << "corvane_download_seconds: " << QString::number(seconds, 'f', 3) << " s\n";
                out << "corvane_verify_after_last_byte_ms: "
                    << QString::number(double(sinceLastByte.nsecsElapsed()) / 1e6, 'f', 3) << " ms\n";
                out << "ui_max_stall_ms: " << maxGapMs << " ms\n";
                out << "ui_max_stall_ended_at_ms: " << maxGapAtMs << " ms\n";
                code = 0;
            } else {
                out << "download failed: " << describeEvent(event) << "\n";
            }
            app.quit();
        }
    });
    app.exec();
    return code;
}
