/*
 * Builds the fixtures for the installation tests. ModelServer generates two small models, serves
 * them through a FakeService and writes a matching catalogue. InstallWorld wires preferences, the
 * inference providers and ModelProviders over a private temporary folder with a fixed RAM size.
 * RecordingSink keeps every telemetry event in order for later checks.
 */
#include "install_world.h"

#include "../inference/engine_fixture.h"
#include "models/model_sources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace corvane::testing {

QStringList RecordingSink::names() const
{
    QStringList out;
    for (const auto &event : events)
        out << event.first;
    return out;
}

QVariantMap RecordingSink::last(const QString &event) const
{
    // Scans from the newest event, so a repeated name yields its latest properties. A name never
    // tracked gives an empty map.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->first == event)
            return it->second;
    }
    return {};
}

QString makeModel(const QString &path, int seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(testModelTool(), {QStringLiteral("--out"), path, QStringLiteral("--seed"), QString::number(seed)});
    // A tool that runs past 120 seconds or exits non-zero gives an empty path, which callers treat
    // as failure.
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0)
        return {};
    return path;
}

ModelServer::ModelServer(const QStringList &serviceArgs)
{
    useBuiltEngine();
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    const QList<QPair<QString, int>> models{{QStringLiteral("a"), 3}, {QStringLiteral("b"), 5}};
    for (const auto &[id, seed] : models) {
        const QString path = makeModel(modelPath(id), seed);
        // Returning here leaves catalogPath empty and fake null, so ready() reports false.
        if (path.isEmpty())
            return;
        // Size and digest come from the file just generated, so a download checked against this
        // entry passes only with identical bytes.
        entries.push_back({{"id", id.toStdString()},
                           {"display_name", ("Model " + id.toUpper()).toStdString()},
                           {"description", "A generated test model"},
                           {"bytes", QFileInfo(path).size()},
                           {"sha256", fileSha(path).toStdString()},
                           {"min_ram_gb", 4},
                           {"quality_label", "basic"},
                           {"benchmark_score", id == QLatin1String("a") ? 0.9 : 0.8},
                           {"supported_platforms", {"linux"}},
                           {"download_url", ("https://models.corvane.test/models/" + id + ".gguf").toStdString()}});
    }
    const nlohmann::ordered_json json{{"schema_version", 1}, {"entries", entries}};
    catalogPath = root.filePath(QStringLiteral("model_catalog.json"));
    QFile file(catalogPath);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(json.dump(2)));
    file.close();
    catalog = ModelCatalog::fromJson(json);
    fake = std::make_unique<FakeService>(root.path(), serviceArgs);
    // The catalogue keeps its https addresses, and this variable points downloads at the local
    // service instead. The service serves root, so /models/a.gguf there is the file modelPath("a")
    // wrote.
    qputenv(model_sources::downloadBaseVariable, fake->base().toUtf8());
}

QString ModelServer::modelPath(const QString &id) const
{
    return root.filePath(QStringLiteral("models/") + id + QStringLiteral(".gguf"));
}

ModelCatalogEntry ModelServer::entry(const QString &id) const
{
    return *catalog.findById(id);
}

InstallWorld::InstallWorld(const ModelServer &server, std::unique_ptr<DiskInfo> disk, int ramGb)
{
    preferences = std::make_unique<PreferencesService>(work.filePath(QStringLiteral("corvane.ini")));
    // The lambda reads models only when it is awaited, and by then the constructor has assigned
    // models below.
    inference = std::make_unique<InferenceProviders>([this]() -> QCoro::Task<std::optional<InstalledModel>> {
        co_return models->installedModelProvider().get();
    });
    ModelProviders::Options options;
    options.modelsDir = modelsDir();
    options.catalogAddress = server.catalogPath;
    options.downloadSettings = fastSettings();
    options.systemInfo = std::make_unique<FixedSystemInfo>(ramGb);
    // When no disk is given, options.diskInfo keeps the default that Options carries.
    if (disk)
        options.diskInfo = std::move(disk);
    models = std::make_unique<ModelProviders>(preferences.get(), inference.get(), &telemetry, std::move(options));
}

InstallWorld::~InstallWorld()
{
    // ModelProviders was handed a raw pointer to inference, so models is released first.
    models.reset();
    inference.reset();
}

} // namespace corvane::testing
