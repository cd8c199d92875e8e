#include "shell/startup.h"

#include "core/build_info.h"
#include "shell/app_shell.h"
#include "shell/error_hooks.h"
#include "shell/font_warm_up.h"
#include "shell/quit_signals.h"
#include "shell/startup_trace.h"

#include <ctime>

namespace corvane {

int runCorvane(int argc, char **argv)
{
    // Without TZ, glibc checks /etc/localtime again on every local-time conversion (about 7 µs
    // each here); the store converts every timestamp of every prompt it reads. Naming the file
    // lets it load the zone once.
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", ":/etc/localtime");
        tzset();
    }
    traceStartup("main");
    CorvaneApplication app(argc, argv);
    traceStartup("application created");
    // Before anything else, so it runs beside the window's set-up and the wait for the session bus
    // (and after QApplication has set the locale, which fontconfig reads).
    const FontDatabaseWarmUp fontDatabase;
    QCoreApplication::setApplicationName(QStringLiteral("corvane"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(build::version));
    // The process lives in the tray: hiding its only window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    AppShell shell;
    if (!shell.start())
        return 0;
    // A termination request from the session or a terminal ends the process the way the tray's
    // "Quit" does, so the store is closed cleanly.
    QuitSignals quitSignals([&shell] { shell.quit(); });
    traceStartup("event loop");
    return app.exec();
}

} // namespace corvane
