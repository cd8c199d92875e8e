#pragma once

#include "fake_service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace corvane::testing {

// Changes what the fake service's release manifest, telemetry and feedback endpoints answer
// (POST /_online; keys as in tools/fake-services/online_endpoints.py).
void configureOnline(const FakeService &service, const QJsonObject &settings);

// Changes what the fake account endpoints answer (POST /_auth; keys as in
// tools/fake-services/auth_endpoints.py). Gives the state after the change, with its sessions.
QJsonObject configureAuth(const FakeService &service, const QJsonObject &settings = {});

// The requests the service received for `path`, oldest first.
QJsonArray requestsFor(const FakeService &service, const QString &path);

} // namespace corvane::testing
