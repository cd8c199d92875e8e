#pragma once

#include <QString>
#include <QTemporaryDir>

namespace corvane::testing {

// Writes a tiny generated model into `dir` whose reply, under any grammar that accepts `reply` as
// a whole, is exactly `reply` (one steering token, then the end). An empty `reply` gives the
// plain seeded random model, whose replies are long. Gives the path; empty on failure.
QString makeSteeredModel(const QTemporaryDir &dir, const QString &name, const QString &reply);

} // namespace corvane::testing
