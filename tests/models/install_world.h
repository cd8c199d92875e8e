#pragma once

#include "download_support.h"
#include "fake_service.h"

#include "core/telemetry.h"
#include "inference/inference_providers.h"
#include "models/model_providers.h"
#include "settings/preferences_service.h"

#include <QList>
#include <QPair>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace corvane::testing {

class RecordingSink : public TelemetrySink {
public:
    void track(const QString &event, const QVariantMap &properties = {}) override { events << qMakePair(event, properties); }
    QStringList names() const;
    QVariantMap last(const QString &event) const;
    QList<QPair<QString, QVariantMap>> events;
};

// Two generated GGUF models ("a" and "b") served by the fake service, and a catalogue file that
// lists them at https addresses; CORVANE_MODEL_DOWNLOAD_BASE points downloads at the service, as
// a developer would.
struct ModelServer {
    explicit ModelServer(const QStringList &serviceArgs = {});
    bool ready() const { return fake && fake->isRunning() && !catalogPath.isEmpty(); }
    ModelCatalogEntry entry(const QString &id) const;

    QTemporaryDir root;
    std::unique_ptr<FakeService> fake;
    QString catalogPath;
    ModelCatalog catalog;
    QString modelPath(const QString &id) const;
};

// The subsystem as the application wires it: preferences on disk, the real engine behind the
// loader, and the model providers over both, with their own models folder.
struct InstallWorld {
    explicit InstallWorld(const ModelServer &server, std::unique_ptr<DiskInfo> disk = {}, int ramGb = 16);
    ~InstallWorld();

    QString modelsDir() const { return work.filePath(QStringLiteral("models")); }

    QTemporaryDir work;
    std::unique_ptr<PreferencesService> preferences;
    RecordingSink telemetry;
    std::unique_ptr<InferenceProviders> inference;
    std::unique_ptr<ModelProviders> models;
};

// Runs make-test-model; the path of the model, empty on failure.
QString makeModel(const QString &path, int seed);

} // namespace corvane::testing
