/*
 * Implements the null sink's optional echo. A flag read once at construction decides whether track
 * prints anything.
 */
#include "core/telemetry.h"

#include "core/log.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

// Only the exact value 1 enables echo. An unset or non-numeric variable reads as 0.
NullTelemetrySink::NullTelemetrySink() : m_echo(qEnvironmentVariableIntValue("CORVANE_TELEMETRY_ECHO") == 1) {}

void NullTelemetrySink::track(const QString &event, const QVariantMap &properties)
{
    if (!m_echo)
        return;
    const QByteArray props = QJsonDocument(QJsonObject::fromVariantMap(properties)).toJson(QJsonDocument::Compact);
    logLine(QStringLiteral("telemetry: ") + event + QLatin1Char(' ') + QString::fromUtf8(props));
}

} // namespace corvane
