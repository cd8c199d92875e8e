#pragma once

#include "inference/filesystem.h"
#include "inference/llama_engine.h"
#include "inference/model_loader.h"

#include <QObject>

#include <memory>

namespace corvane {

// The inference layer's observable values, each created on first read and kept for the life of
// this object, which owns them. None of them changes after creation. UI thread only.
class InferenceProviders : public QObject {
    Q_OBJECT
public:
    // `activeRecordSource` reads the installed-model record afresh at every load.
    explicit InferenceProviders(ActiveRecordSource activeRecordSource, QObject *parent = nullptr);
    ~InferenceProviders() override;

    LlamaModelEngine *modelEngineProvider();
    DefaultFilesystem *filesystemProvider();
    // Null when the helper executable is missing (the strategies then use PendingInferenceRunner).
    LlamaInferenceRunner *inferenceRunnerProvider();
    DefaultModelLoader *modelLoaderProvider();

private:
    ActiveRecordSource m_activeRecordSource;
    std::unique_ptr<LlamaModelEngine> m_engine;
    std::unique_ptr<DefaultFilesystem> m_filesystem;
    std::unique_ptr<LlamaInferenceRunner> m_runner;
    bool m_runnerChecked = false;
    std::unique_ptr<DefaultModelLoader> m_loader;
};

} // namespace corvane
