/*
 * Creates the inference layer's engine, filesystem, runner and loader lazily, each on the first
 * call to its getter, and owns them through unique_ptr. The loader is built from the filesystem
 * and engine getters, so the first request for it creates those two as well.
 */
#include "inference/inference_providers.h"

#include <QFileInfo>

namespace corvane {

InferenceProviders::InferenceProviders(ActiveRecordSource activeRecordSource, QObject *parent)
    : QObject(parent), m_activeRecordSource(std::move(activeRecordSource))
{
}

InferenceProviders::~InferenceProviders() = default;

LlamaModelEngine *InferenceProviders::modelEngineProvider()
{
    if (!m_engine)
        m_engine = std::make_unique<LlamaModelEngine>();
    return m_engine.get();
}

DefaultFilesystem *InferenceProviders::filesystemProvider()
{
    if (!m_filesystem)
        m_filesystem = std::make_unique<DefaultFilesystem>();
    return m_filesystem.get();
}

LlamaInferenceRunner *InferenceProviders::inferenceRunnerProvider()
{
    // The flag is set even when the check fails, so a helper missing at first use gives null for
    // this object's whole life.
    if (!m_runnerChecked) {
        m_runnerChecked = true;
        if (QFileInfo(LlamaModelEngine::enginePath()).isExecutable())
            m_runner = std::make_unique<LlamaInferenceRunner>();
    }
    return m_runner.get();
}

DefaultModelLoader *InferenceProviders::modelLoaderProvider()
{
    // The loader keeps raw pointers into members declared before m_loader; members are destroyed
    // in reverse order, so the loader goes first.
    if (!m_loader)
        m_loader = std::make_unique<DefaultModelLoader>(m_activeRecordSource, filesystemProvider(),
                                                        modelEngineProvider());
    return m_loader.get();
}

} // namespace corvane
