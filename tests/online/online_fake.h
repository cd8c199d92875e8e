#pragma once

#include "fake_service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace corvane::testing {

// Changes what the fake service's release manifest, telemetry and feedback endpoints answer
// (POST /_online; keys as in tools/fake-services/online_endpoints.py).
void configureOnline(const FakeService &service, const QJsonObject &settings);

// The requests the service received for `path`, oldest first.
QJsonArray requestsFor(const FakeService &service, const QString &path);

} // namespace corvane::testing
