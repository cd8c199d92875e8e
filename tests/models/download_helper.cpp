// A process that downloads one file and exits: the test kills it mid-way, or runs it under a
// file-size limit, and checks what the next run and the disk show.
//   download_helper MODELS_DIR URL ID BYTES SHA256
// Prints one line per event; exits 0 on Completed, 2 on Failed.
#include "download_support.h"

#include "core/async.h"
#include "online/api_client.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

using namespace corvane;

int main(int argc, char **argv)
{
    // Under `ulimit -f` a write past the limit would kill the process; a full disk instead fails
    // the write, which is what this stands in for.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return 64;
    const QString modelsDir = args[1];
    ModelCatalogEntry entry = testing::entryFor(args[3], args[4].toLongLong(), args[5], QUrl(args[2]));
    ApiClient client;
    DefaultDiskInfo disk;
    DefaultModelDownloadService service(&client, &disk, [modelsDir]() -> std::optional<QString> { return modelsDir; },
                                        {}, testing::fastSettings());
    auto handle = service.start(entry);
    QTextStream out(stdout);
    int code = 1;
    QObject::connect(handle.get(), &DownloadHandle::events, &app, [&](const DownloadEvent &event) {
        out << describeEvent(event) << Qt::endl;
        if (std::holds_alternative<Completed>(event)) {
            code = 0;
            app.quit();
        } else if (std::holds_alternative<Failed>(event)) {
            code = 2;
            app.quit();
        }
    });
    app.exec();
    return code;
}
