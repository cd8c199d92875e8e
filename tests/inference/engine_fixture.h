#pragma once

#include "core/installed_model.h"

#include <QString>
#include <QTemporaryDir>

namespace corvane::testing {

// The helper and the test-model writer as built beside the tests.
QString engineBinary();
QString testModelTool();
// True when both are built; the real-engine tests skip otherwise.
bool engineAvailable();
// Points the adapter at the built helper (unless CORVANE_ENGINE already names one).
void useBuiltEngine();

// Writes a tiny generated GGUF model into `dir` under `name` and gives its path; empty on failure.
// Its weights come from a fixed seed whose replies under the five-field grammar usually end
// well within the 700-token limit (most seeds' replies often run into it).
QString makeTestModel(const QTemporaryDir &dir, const QString &name);

// A record that verifies against the file at `path` (its exact size).
InstalledModel recordFor(const QString &path, const QString &modelId = QStringLiteral("test-model"));

} // namespace corvane::testing
