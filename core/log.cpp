/*
 * Sends each line to Qt's info channel. noquote keeps QDebug from quoting it.
 */
#include "core/log.h"

#include <QDebug>

namespace corvane {

void logLine(const QString &line)
{
    qInfo().noquote() << line;
}

} // namespace corvane
