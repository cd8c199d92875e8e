#include "shell/startup.h"

#include <QApplication>

namespace corvane {
int runCorvane(int argc, char **argv)
{
    QApplication app(argc, argv);
    return app.exec();
}
} // namespace corvane
