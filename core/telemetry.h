#pragma once

#include <QString>
#include <QVariantMap>

namespace corvane {

// Where events are handed to be recorded. The real service (consent, queue, upload) plugs in
// behind this interface; until then the sink records nothing.
class TelemetrySink {
public:
    virtual ~TelemetrySink() = default;
    virtual void track(const QString &event, const QVariantMap &properties = {}) = 0;
};

// Records nothing. With CORVANE_TELEMETRY_ECHO=1 in the environment it prints each event as
// "telemetry: <name> <json properties>" so tests and benchmarks can see what was handed over.
class NullTelemetrySink : public TelemetrySink {
public:
    NullTelemetrySink();
    void track(const QString &event, const QVariantMap &properties = {}) override;

private:
    bool m_echo = false;
};

} // namespace corvane
