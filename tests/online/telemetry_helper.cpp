// A second program on the same preferences store, for the tests that need real processes: two
// running instances, and one killed in the middle of its writes.
//
//   telemetry_helper INI ENDPOINT TAG COUNT TICK_MS
//
// Records COUNT "prompt_searched" events (outcome TAG, "result_count" = the index), printing
// "stored <i>" once the write that carries event i has finished, and "owner yes|no" first. Then
// keeps ticking every TICK_MS until killed, printing "uploaded <n>" after each accepted batch.

#include "online/api_client.h"
#include "online/telemetry_service.h"
#include "settings/preferences_service.h"

#include "support/tasks.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

using namespace corvane;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: telemetry_helper INI ENDPOINT TAG COUNT TICK_MS\n");
        return 2;
    }
    PreferencesService preferences(args[1]);
    ApiClient client;
    TelemetryService::Options options;
    options.tickMs = args[5].toInt();
    TelemetryService telemetry(&preferences, &client, QUrl(args[2]), options);
    std::printf("owner %s session %s\n", telemetry.ownsQueue() ? "yes" : "no", qPrintable(telemetry.sessionId()));
    std::fflush(stdout);
    QObject::connect(&telemetry, &TelemetryService::batchUploaded, [](int count) {
        std::printf("uploaded %d\n", count);
        std::fflush(stdout);
    });
    const int count = args[4].toInt();
    for (int i = 0; i < count; ++i) {
        telemetry.track(QStringLiteral("prompt_searched"),
                        {{QStringLiteral("outcome"), args[3]}, {QStringLiteral("result_count"), i}});
        testing::awaitTask(telemetry.writeChain());
        std::printf("stored %d\n", i);
        std::fflush(stdout);
    }
    std::printf("recorded\n");
    std::fflush(stdout);
    return app.exec();
}
